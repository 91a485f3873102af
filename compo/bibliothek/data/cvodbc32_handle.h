#pragma once
// The one owner type of ODBC handles (environments, connections, statements),
// for the ODBC layer and the log housekeeping alike: a handle allocated into an
// owner is given back on every path out of its scope, failures and exceptions
// included, exactly once.
//
// Each user allocates through its own binding of the driver manager and names
// the call that gives the handle back (TODBCFreeHandle). A connection handle
// whose driver connect succeeded is switched to a call that closes the
// connection before freeing it (setFree), since a driver manager refuses to
// free a connection that is still open.

#include <sql.h>

#include <utility>

namespace quarnel {

// Gives a handle back to the driver manager that allocated it. Never raises: a
// refusal at that point cannot be helped and is ignored.
using TODBCFreeHandle = void (*)(SQLHANDLE Handle) noexcept;

class TODBCHandle {
 public:
  TODBCHandle() noexcept = default;
  // Owns `Handle` (nothing when it is null); `Free` gives it back.
  TODBCHandle(SQLHANDLE Handle, TODBCFreeHandle Free) noexcept : handle_(Handle), free_(Free) {}
  ~TODBCHandle() { reset(); }
  TODBCHandle(TODBCHandle&& o) noexcept : handle_(std::exchange(o.handle_, nullptr)), free_(o.free_) {}
  TODBCHandle& operator=(TODBCHandle&& o) noexcept {
    if (this != &o) {
      reset();
      handle_ = std::exchange(o.handle_, nullptr);
      free_ = o.free_;
    }
    return *this;
  }
  TODBCHandle(const TODBCHandle&) = delete;
  TODBCHandle& operator=(const TODBCHandle&) = delete;

  SQLHANDLE get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  // From now on the handle is given back with `Free`.
  void setFree(TODBCFreeHandle Free) noexcept { free_ = Free; }
  // Gives the handle back now; the owner is empty afterwards.
  void reset() noexcept {
    if (SQLHANDLE h = std::exchange(handle_, nullptr)) free_(h);
  }
  // Hands the handle to the caller, who gives it back from now on.
  [[nodiscard]] SQLHANDLE release() noexcept { return std::exchange(handle_, nullptr); }

 private:
  SQLHANDLE handle_ = nullptr;
  TODBCFreeHandle free_ = nullptr;
};

}  // namespace quarnel
