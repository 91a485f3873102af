#include "ZipArchive.h"

#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace quarnel {
namespace {

// 2000-01-01 00:00 local time stands for "no particular time": members written
// by the build must not depend on when the build ran.
time_t FixedMemberTime() {
  struct tm t = {};
  t.tm_year = 100;
  t.tm_mon = 0;
  t.tm_mday = 1;
  t.tm_isdst = -1;
  return mktime(&t);
}

std::string ArchiveError(zip_t* za, const std::string& what) { return what + ": " + zip_strerror(za); }

// Memory set aside before a member is read: never more than its claimed size,
// than deflate can make of the whole archive (at most about 1,032 bytes for
// each compressed byte), or than this; a larger member grows as it arrives.
constexpr uint64_t kMaxExpansion = 1032;
constexpr uint64_t kMaxReserve = uint64_t{64} << 20;

}  // namespace

ZipReader ZipReader::OpenMemory(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) {
    std::string msg = std::string("ZIP archive cannot be opened: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipError(msg);
  }
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &error);
  if (!za) {
    std::string msg = std::string("ZIP archive cannot be opened: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(src);
    throw ZipError(msg);
  }
  zip_error_fini(&error);
  return ZipReader(za, bytes.size());
}

ZipReader::ZipReader(ZipReader&& other) noexcept
    : archive_(std::exchange(other.archive_, nullptr)), length_(std::exchange(other.length_, 0)) {}

ZipReader& ZipReader::operator=(ZipReader&& other) noexcept {
  if (this != &other) {
    if (archive_) zip_discard(archive_);
    archive_ = std::exchange(other.archive_, nullptr);
    length_ = std::exchange(other.length_, 0);
  }
  return *this;
}

ZipReader::~ZipReader() {
  // A read-only archive has nothing to write back: discard never fails.
  if (archive_) zip_discard(archive_);
}

size_t ZipReader::count() const {
  if (!archive_) return 0;
  zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

std::string ZipReader::name(size_t index) const {
  if (!archive_) throw ZipError("ZIP archive is not open");
  const char* n = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
  if (!n) throw ZipError(ArchiveError(archive_, "ZIP member name cannot be read"));
  return n;
}

bool ZipReader::encrypted(size_t index) const {
  if (!archive_) throw ZipError("ZIP archive is not open");
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, 0, &st) != 0)
    throw ZipError(ArchiveError(archive_, "ZIP member cannot be looked at"));
  return (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
}

std::string ZipReader::read(size_t index, size_t maxSize) const {
  if (!archive_) throw ZipError("ZIP archive is not open");
  zip_stat_t st;
  zip_stat_init(&st);
  uint64_t expected = 0;
  if (zip_stat_index(archive_, index, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
    if (st.size > maxSize)
      throw ZipMemberTooLarge("ZIP member is larger than " + std::to_string(maxSize) + " bytes");
    expected = std::min({st.size, static_cast<uint64_t>(length_) * kMaxExpansion, kMaxReserve});
  }
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) throw ZipError(ArchiveError(archive_, "ZIP member cannot be opened"));
  std::string out;
  char buf[65536];
  try {
    out.reserve(static_cast<size_t>(expected));
    for (;;) {
      zip_int64_t got = zip_fread(file, buf, sizeof buf);
      if (got == 0) break;
      if (got < 0)
        throw ZipError(std::string("ZIP member cannot be read: ") +
                       zip_error_strerror(zip_file_get_error(file)));
      if (static_cast<uint64_t>(got) > maxSize - out.size())
        throw ZipMemberTooLarge("ZIP member is larger than " + std::to_string(maxSize) + " bytes");
      out.append(buf, static_cast<size_t>(got));
    }
  } catch (...) {
    zip_fclose(file);
    throw;
  }
  // The CRC and the size are only checked at the end of the member.
  int rc = zip_fclose(file);
  if (rc != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, rc);
    std::string msg = std::string("ZIP member is damaged: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipError(msg);
  }
  return out;
}

void ZipReader::setDefaultPassword(const std::string& password) {
  if (!archive_) throw ZipError("ZIP archive is not open");
  if (zip_set_default_password(archive_, password.empty() ? nullptr : password.c_str()) != 0)
    throw ZipError(ArchiveError(archive_, "ZIP password cannot be set"));
}

ZipWriter::ZipWriter() {
  zip_error_t error;
  zip_error_init(&error);
  buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!buffer_) {
    std::string msg = std::string("ZIP archive cannot be created: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    throw ZipError(msg);
  }
  // The archive frees its source on close; keep it to read the result.
  zip_source_keep(buffer_);
  archive_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
  if (!archive_) {
    std::string msg = std::string("ZIP archive cannot be created: ") + zip_error_strerror(&error);
    zip_error_fini(&error);
    zip_source_free(buffer_);
    zip_source_free(buffer_);
    buffer_ = nullptr;
    throw ZipError(msg);
  }
  zip_error_fini(&error);
}

ZipWriter::ZipWriter(ZipWriter&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)), archive_(std::exchange(other.archive_, nullptr)) {}

ZipWriter& ZipWriter::operator=(ZipWriter&& other) noexcept {
  if (this != &other) {
    if (archive_) zip_discard(archive_);
    if (buffer_) zip_source_free(buffer_);
    buffer_ = std::exchange(other.buffer_, nullptr);
    archive_ = std::exchange(other.archive_, nullptr);
  }
  return *this;
}

ZipWriter::~ZipWriter() {
  if (archive_) zip_discard(archive_);
  if (buffer_) zip_source_free(buffer_);
}

void ZipWriter::add(const std::string& name, std::string_view bytes, const std::string& password) {
  if (!archive_) throw ZipError("ZIP archive is already finished");
  // libzip reads the data only when the archive is closed: give it its own copy
  // (none for an empty member: libzip would not free a buffer of length 0).
  void* copy = nullptr;
  if (!bytes.empty()) {
    copy = std::malloc(bytes.size());
    if (!copy) throw ZipError("out of memory");
    std::memcpy(copy, bytes.data(), bytes.size());
  }
  zip_source_t* src = zip_source_buffer(archive_, copy, bytes.size(), copy ? 1 : 0);
  if (!src) {
    std::free(copy);
    throw ZipError(ArchiveError(archive_, "ZIP member cannot be added"));
  }
  zip_int64_t idx = zip_file_add(archive_, name.c_str(), src, ZIP_FL_ENC_GUESS);
  if (idx < 0) {
    zip_source_free(src);
    throw ZipError(ArchiveError(archive_, "ZIP member " + name + " cannot be added"));
  }
  auto i = static_cast<zip_uint64_t>(idx);
  if (zip_set_file_compression(archive_, i, ZIP_CM_DEFLATE, 9) != 0)
    throw ZipError(ArchiveError(archive_, "ZIP member " + name + " cannot be set up"));
  if (password.empty()) {
    if (zip_file_set_mtime(archive_, i, FixedMemberTime(), 0) != 0)
      throw ZipError(ArchiveError(archive_, "ZIP member " + name + " cannot be set up"));
  } else {
    // An encrypted member keeps the current time: libzip derives the password
    // check byte from the original time, so a changed time would make the
    // member unreadable with the right password.
    if (zip_file_set_encryption(archive_, i, ZIP_EM_TRAD_PKWARE, password.c_str()) != 0)
      throw ZipError(ArchiveError(archive_, "ZIP member " + name + " cannot be encrypted"));
  }
}

std::string ZipWriter::finish() {
  if (!archive_) throw ZipError("ZIP archive is already finished");
  if (zip_close(archive_) != 0) throw ZipError(ArchiveError(archive_, "ZIP archive cannot be written"));
  archive_ = nullptr;
  std::string out;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer_, &st) != 0 || zip_source_open(buffer_) != 0)
    throw ZipError("ZIP archive cannot be read back");
  if (st.valid & ZIP_STAT_SIZE) out.reserve(static_cast<size_t>(st.size));
  char buf[65536];
  for (;;) {
    zip_int64_t got = zip_source_read(buffer_, buf, sizeof buf);
    if (got == 0) break;
    if (got < 0) {
      zip_source_close(buffer_);
      throw ZipError("ZIP archive cannot be read back");
    }
    out.append(buf, static_cast<size_t>(got));
  }
  zip_source_close(buffer_);
  zip_source_free(buffer_);
  buffer_ = nullptr;
  return out;
}

}  // namespace quarnel
