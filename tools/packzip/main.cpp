// packzip OUTPUT FILE...
//
// Packs each FILE into the new archive OUTPUT, in the order given, as a deflated
// member named by the file's name without its folder. The archive is written
// beside OUTPUT first and renamed over it, so a failed run leaves no half file.
// Exit code 0 on success, 1 on any error (reported on standard error).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "ZipArchive.h"

namespace {

std::string ReadWholeFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + p.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::runtime_error("cannot read " + p.string());
  return bytes;
}

void WriteWholeFile(const std::filesystem::path& p, const std::string& bytes) {
  std::filesystem::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot create " + tmp.string());
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  std::filesystem::rename(tmp, p);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT FILE...\n", argv[0]);
    return 1;
  }
  try {
    quarnel::ZipWriter writer;
    std::set<std::string> names;
    for (int i = 2; i < argc; ++i) {
      std::filesystem::path p(argv[i]);
      std::string name = p.filename().string();
      if (!names.insert(name).second) throw std::runtime_error("member named twice: " + name);
      writer.add(name, ReadWholeFile(p));
    }
    std::filesystem::path out(argv[1]);
    if (out.has_parent_path()) std::filesystem::create_directories(out.parent_path());
    WriteWholeFile(out, writer.finish());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "packzip: %s\n", e.what());
    return 1;
  }
  return 0;
}
