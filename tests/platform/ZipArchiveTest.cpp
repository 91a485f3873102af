#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "ZipArchive.h"

namespace quarnel {
namespace {

const std::string kBinary = std::string("M\xF6glich\r\n\0\xA4 end", 15);

std::string TwoMemberArchive() {
  ZipWriter w;
  w.add("Kova_1031.lang", kBinary);
  w.add("empty.txt", "");
  w.add("lang.lang", std::string(10000, 'x'));
  return w.finish();
}

TEST(ZipArchive, MembersComeBackInArchiveOrderWithTheirBytes) {
  std::string bytes = TwoMemberArchive();
  ZipReader r = ZipReader::OpenMemory(bytes);
  ASSERT_EQ(r.count(), 3u);
  EXPECT_EQ(r.name(0), "Kova_1031.lang");
  EXPECT_EQ(r.name(1), "empty.txt");
  EXPECT_EQ(r.name(2), "lang.lang");
  EXPECT_EQ(r.read(0), kBinary);
  EXPECT_EQ(r.read(1), "");
  EXPECT_EQ(r.read(2), std::string(10000, 'x'));
  EXPECT_THROW(r.read(3), ZipError);
}

TEST(ZipArchive, EqualInputGivesEqualArchives) { EXPECT_EQ(TwoMemberArchive(), TwoMemberArchive()); }

TEST(ZipArchive, RejectsWhatIsNoArchive) {
  // No bytes at all are an archive without members.
  EXPECT_EQ(ZipReader::OpenMemory("").count(), 0u);
  EXPECT_THROW(ZipReader::OpenMemory("this is no zip archive at all, only text"), ZipError);
}

TEST(ZipArchive, DamagedMemberFailsItsCheck) {
  ZipWriter w;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\r\n";
  w.add("a.txt", text);
  std::string bytes = w.finish();
  // The member's data starts after the 30-byte local header and its name.
  size_t pos = 30 + 5 + 40;
  ASSERT_LT(pos, bytes.size());
  bytes[pos] = static_cast<char>(bytes[pos] ^ 0x5A);
  ZipReader r = ZipReader::OpenMemory(bytes);
  EXPECT_THROW(r.read(0), ZipError);
}

TEST(ZipArchive, EncryptedMemberNeedsTheRightPassword) {
  ZipWriter w;
  w.add("plain.txt", "open");
  w.add("secret.txt", "hidden text", "pw-123");
  std::string bytes = w.finish();

  ZipReader r = ZipReader::OpenMemory(bytes);
  EXPECT_EQ(r.read(0), "open");
  EXPECT_THROW(r.read(1), ZipError);
  r.setDefaultPassword("wrong");
  EXPECT_THROW(r.read(1), ZipError);
  r.setDefaultPassword("pw-123");
  EXPECT_EQ(r.read(1), "hidden text");
  EXPECT_EQ(r.read(0), "open");
}

TEST(ZipArchive, ReaderAndWriterMoveTheirHandles) {
  std::string bytes = TwoMemberArchive();
  ZipReader a = ZipReader::OpenMemory(bytes);
  ZipReader b = std::move(a);
  EXPECT_EQ(a.count(), 0u);  // NOLINT(bugprone-use-after-move): the moved-from state is defined
  EXPECT_THROW(a.read(0), ZipError);
  EXPECT_EQ(b.count(), 3u);
  a = std::move(b);
  EXPECT_EQ(a.read(0), kBinary);

  ZipWriter w1;
  w1.add("x", "1");
  ZipWriter w2 = std::move(w1);
  EXPECT_THROW(w1.add("y", "2"), ZipError);  // NOLINT(bugprone-use-after-move)
  std::string out = w2.finish();
  EXPECT_THROW(w2.finish(), ZipError);
  EXPECT_EQ(ZipReader::OpenMemory(out).read(0), "1");
}

TEST(ZipArchive, RepeatedMemberNameIsRefused) {
  ZipWriter w;
  w.add("a", "1");
  EXPECT_THROW(w.add("a", "2"), ZipError);
}

}  // namespace
}  // namespace quarnel
