#pragma once
// The program's ZIP archives: a reader that opens an archive held in memory (a
// built-in resource), lists its members in archive order and extracts a member
// by its position; and a writer that packs buffers into a new archive (deflated
// members, no folders). Both are thin owners of libzip handles.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

struct zip;
struct zip_source;

namespace quarnel {

// Any failure of the ZIP layer: a damaged archive, a member that fails its
// check, a wrong or missing password.
class ZipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A member that claims or yields more bytes than the reader was allowed to take.
class ZipMemberTooLarge : public ZipError {
 public:
  using ZipError::ZipError;
};

// An archive opened for reading. The bytes given to OpenMemory are not copied:
// the caller keeps them alive and unchanged for the life of the reader.
class ZipReader {
 public:
  // Opens the archive in `bytes`; throws ZipError when it is not a readable ZIP.
  static ZipReader OpenMemory(std::string_view bytes);

  ZipReader(ZipReader&& other) noexcept;
  ZipReader& operator=(ZipReader&& other) noexcept;
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;
  ~ZipReader();

  // Number of members, and the stored name (raw bytes) of the member at `index`
  // in archive order.
  size_t count() const;
  std::string name(size_t index) const;

  // The whole content of the member at `index`. Throws ZipError when the member
  // cannot be read, fails its CRC check or needs a password that is not set,
  // and ZipMemberTooLarge when it claims or yields more than `maxSize` bytes. Memory is set
  // aside for the claimed size only as far as the archive's length could hold
  // it, so a member that claims a huge size costs no more than it delivers.
  std::string read(size_t index, size_t maxSize = SIZE_MAX) const;

  // Whether the member at `index` is encrypted (needs a password to be read).
  // Throws ZipError when the member cannot be looked at.
  bool encrypted(size_t index) const;

  // Password used for every encrypted member read afterwards.
  void setDefaultPassword(const std::string& password);

 private:
  ZipReader(::zip* archive, size_t length) : archive_(archive), length_(length) {}
  ::zip* archive_ = nullptr;
  // The archive's length in bytes.
  size_t length_ = 0;
};

// Packs buffers into a new archive in memory. Members are deflated and stored
// under the given names, in the order added.
class ZipWriter {
 public:
  ZipWriter();
  ZipWriter(ZipWriter&& other) noexcept;
  ZipWriter& operator=(ZipWriter&& other) noexcept;
  ZipWriter(const ZipWriter&) = delete;
  ZipWriter& operator=(const ZipWriter&) = delete;
  ~ZipWriter();

  // Adds a member; with a non-empty `password` the member is encrypted with the
  // traditional PKWARE method. Throws ZipError (for example on a repeated name).
  void add(const std::string& name, std::string_view bytes, const std::string& password = std::string());

  // Finishes the archive and returns its bytes; the writer is empty afterwards.
  // Unencrypted members carry one fixed time stamp, so equal input gives equal
  // bytes.
  std::string finish();

 private:
  ::zip_source* buffer_ = nullptr;
  ::zip* archive_ = nullptr;
};

}  // namespace quarnel
