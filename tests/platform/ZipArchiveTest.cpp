#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "ChildProcess.h"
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

// Sets the uncompressed size that the first member's local header and its
// central directory entry claim.
void ClaimSize(std::string& bytes, uint32_t size) {
  auto put = [&](size_t at) {
    for (int i = 0; i < 4; ++i)
      bytes[at + static_cast<size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xFF);
  };
  ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
  put(22);
  const size_t central = bytes.find("PK\x01\x02");
  ASSERT_NE(central, std::string::npos);
  put(central + 24);
}

// Runs `part` in a child process whose data segment may grow by `extra` bytes
// only; answers the child's exit code (97 when the limit could not be set).
int WithLittleMemory(size_t extra, const std::function<int()>& part) {
  return test::RunInChildProcess([&] {
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t dataKb = 0;
    while (std::getline(status, line))
      if (line.rfind("VmData:", 0) == 0) dataKb = std::stoul(line.substr(7));
    const rlimit limit{dataKb * 1024 + extra, dataKb * 1024 + extra};
    if (dataKb == 0 || ::setrlimit(RLIMIT_DATA, &limit) != 0) return 97;
    return part();
  });
}

// A member that claims a size near 1 GB while it holds a few kilobytes: a limit
// refuses it by its claim, and without a limit it costs no more memory than the
// archive can hold.
TEST(ZipArchive, AMemberThatClaimsAHugeSizeCostsOnlyWhatTheArchiveCanHold) {
  ZipWriter w;
  w.add("form.kva", std::string(5000, 'x'));
  w.add("next.kva", "second");
  std::string bytes = w.finish();
  ClaimSize(bytes, 0x3FFFFFFF);
  ZipReader r = ZipReader::OpenMemory(bytes);
  try {
    r.read(0, 1 << 20);
    ADD_FAILURE() << "a claim above the limit was read";
  } catch (const ZipError& e) {
    EXPECT_NE(std::string(e.what()).find("larger than 1048576"), std::string::npos) << e.what();
  }
  EXPECT_EQ(r.read(1, 6), "second") << "a member of exactly the limit is read";
  EXPECT_EQ(WithLittleMemory(64 << 20, [&] { return r.read(0) == std::string(5000, 'x') ? 0 : 1; }), 0)
      << "98: the claimed size was set aside in memory";
}

TEST(ZipArchive, AMemberThatYieldsMoreThanTheLimitIsRefused) {
  ZipWriter w;
  w.add("a.txt", std::string(200000, 'y'));
  std::string bytes = w.finish();
  ClaimSize(bytes, 100);
  ZipReader r = ZipReader::OpenMemory(bytes);
  EXPECT_THROW(r.read(0, 150000), ZipError) << "the limit holds for what comes out, not only for the claim";
}

TEST(ZipArchive, TellsWhichMembersAreEncrypted) {
  ZipWriter w;
  w.add("plain.txt", "open");
  w.add("secret.txt", "hidden", "pw");
  std::string bytes = w.finish();
  ZipReader r = ZipReader::OpenMemory(bytes);
  EXPECT_FALSE(r.encrypted(0));
  EXPECT_TRUE(r.encrypted(1));
  EXPECT_THROW(r.encrypted(2), ZipError);
}

TEST(ZipArchive, RepeatedMemberNameIsRefused) {
  ZipWriter w;
  w.add("a", "1");
  EXPECT_THROW(w.add("a", "2"), ZipError);
}

}  // namespace
}  // namespace quarnel
