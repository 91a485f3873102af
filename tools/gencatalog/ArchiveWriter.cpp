/*
 * Packs files into a zip archive with libzip so that the same members always give the same bytes:
 * one folder entry, then each member deflated at level 9, all with one fixed time and fixed DOS
 * attributes. ReadScriptFolder gathers a folder's regular files and sorts them into archive order
 * for WriteArchive to pack. Any libzip failure ends in Fail, which discards the half-written
 * archive and throws.
 */
#include "ArchiveWriter.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quarnel::gencatalog {
namespace {

// 2024-01-01 00:00:00; read back as local time, hence the fixed zone below.
constexpr time_t kEntryTime = 1704067200;
constexpr zip_uint32_t kDosArchiveAttribute = 0x20;
constexpr zip_uint32_t kDosFolderAttribute = 0x10;

// Takes libzip's message before discarding, since zip_discard frees `za` and its error state; with
// a null archive only `what` is thrown.
[[noreturn]] void Fail(zip_t* za, const std::string& what) {
  std::string detail = za ? zip_strerror(za) : "";
  if (za) zip_discard(za);
  throw std::runtime_error(what + (detail.empty() ? "" : ": " + detail));
}

// Sort key by name prefix, e.g. "update_x" 0, "new_version_x" 1, "new_codes_x" 2, anything else 3;
// rfind at position 0 tests only the start.
int OrderClass(const std::string& name) {
  if (name.rfind("update_", 0) == 0) return 0;
  if (name.rfind("new_version_", 0) == 0) return 1;
  if (name.rfind("new_codes_", 0) == 0) return 2;
  return 3;
}

}  // namespace

void WriteArchive(const std::string& path, const std::string& folder, const std::vector<Member>& members) {
  // The archive stores local DOS times; a fixed zone makes them the same everywhere.
  setenv("TZ", "UTC", 1);
  tzset();
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  if (!za) throw std::runtime_error("cannot create " + path);
  // Drops the trailing "/" of `folder`, e.g. "scripts/" becomes "scripts", for zip_dir_add.
  std::string dirName = folder.substr(0, folder.size() - 1);
  zip_int64_t dir = zip_dir_add(za, dirName.c_str(), ZIP_FL_ENC_UTF_8);
  if (dir < 0) Fail(za, "cannot add the folder entry");
  if (zip_file_set_mtime(za, static_cast<zip_uint64_t>(dir), kEntryTime, 0) < 0 ||
      zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(dir), 0, ZIP_OPSYS_DOS,
                                       kDosFolderAttribute) < 0)
    Fail(za, "cannot set the folder entry's attributes");
  for (const Member& m : members) {
    // libzip reads the buffer only at zip_close and does not free it (last argument 0), so
    // `members` must stay alive until then.
    zip_source_t* src = zip_source_buffer(za, m.bytes.data(), m.bytes.size(), 0);
    if (!src) Fail(za, "cannot hand over " + m.name);
    zip_int64_t idx = zip_file_add(za, (folder + m.name).c_str(), src, ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(src);
      Fail(za, "cannot add " + m.name);
    }
    auto i = static_cast<zip_uint64_t>(idx);
    if (zip_set_file_compression(za, i, ZIP_CM_DEFLATE, 9) < 0 ||
        zip_file_set_mtime(za, i, kEntryTime, 0) < 0 ||
        zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_DOS, kDosArchiveAttribute) < 0)
      Fail(za, "cannot set the attributes of " + m.name);
  }
  // On failure zip_close leaves the archive open, so Fail can still read its error and discard it.
  if (zip_close(za) < 0) Fail(za, "cannot write " + path);
}

std::vector<Member> ReadScriptFolder(const std::string& dir) {
  std::vector<Member> out;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (!entry.is_regular_file()) continue;
    // The check on `in` after copying catches a file that could not be opened.
    std::ifstream in(entry.path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!in) throw std::runtime_error("cannot read " + entry.path().string());
    out.push_back({entry.path().filename().string(), bytes.str()});
  }
  // Directory iteration order is unspecified, so sorting is what makes the order, and with it the
  // archive, repeatable.
  std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) {
    int ca = OrderClass(a.name), cb = OrderClass(b.name);
    return ca != cb ? ca < cb : a.name < b.name;
  });
  return out;
}

}  // namespace quarnel::gencatalog
