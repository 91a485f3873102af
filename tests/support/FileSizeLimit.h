#pragma once
// A write that fails as on a full disk, for tests of the code that reports it:
// while the object lives, no file of the process may grow past `bytes` (a write
// beyond fails with EFBIG instead of raising SIGXFSZ). Devices such as
// /dev/full are no files the program writes, so they cannot stand in.

#include <signal.h>
#include <sys/resource.h>

#include <cstddef>

namespace quarnel::test {

class TFileSizeLimit {
 public:
  explicit TFileSizeLimit(std::size_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &signal_);
    struct rlimit limit = before_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    ::sigaction(SIGXFSZ, &signal_, nullptr);
  }
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

 private:
  struct rlimit before_ {};
  struct sigaction signal_ {};
};

}  // namespace quarnel::test
