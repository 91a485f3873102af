// The ZIP reader over memory (built-in archives, design files, log archives).
// Properties: a damaged archive fails with ZipError only; a member read under
// a limit never gives more than the limit; an archive written from the input
// reads back member for member.
#include <vector>

#include "FuzzCheck.h"
#include "ZipArchive.h"

using namespace quarnel;

namespace {

constexpr size_t kLimit = 1 << 20;

void ReadAll(std::string_view bytes) {
  try {
    ZipReader zip = ZipReader::OpenMemory(bytes);
    zip.setDefaultPassword("fuzz");
    for (size_t i = 0; i < zip.count() && i < 64; ++i) {
      try {
        zip.name(i);
        zip.encrypted(i);
        fuzz::Check(zip.read(i, kLimit).size() <= kLimit, "a member read under a limit keeps it");
      } catch (const ZipError&) {
      }
    }
  } catch (const ZipError&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes = fuzz::Text(data, size);
  ReadAll(bytes);

  // Members cut from the input at every 0xFF byte, the odd ones encrypted.
  std::vector<std::string> members;
  for (size_t pos = 0; pos <= bytes.size() && members.size() < 8;) {
    size_t end = bytes.find('\xFF', pos);
    if (end == std::string::npos) end = bytes.size();
    members.push_back(bytes.substr(pos, end - pos));
    pos = end + 1;
  }
  ZipWriter writer;
  for (size_t i = 0; i < members.size(); ++i)
    writer.add("m" + std::to_string(i), members[i], i % 2 ? "pw" : "");
  const std::string archive = writer.finish();
  ZipReader reader = ZipReader::OpenMemory(archive);
  fuzz::Check(reader.count() == members.size(), "every member written is listed");
  reader.setDefaultPassword("pw");
  for (size_t i = 0; i < members.size(); ++i) {
    fuzz::Check(reader.name(i) == "m" + std::to_string(i), "names read back");
    fuzz::Check(reader.encrypted(i) == (i % 2 == 1), "encryption reads back");
    fuzz::Check(reader.read(i) == members[i], "members read back");
  }
  return 0;
}
