#pragma once
// Bounded waits for tests: a test that waits for another thread, a server, a
// probe point or a named pipe gives up after a limit and fails with a message
// instead of hanging until ctest kills it.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <utility>

namespace quarnel::test {

// Long enough for a loaded machine and a sanitizer build, short of ctest's limit.
inline constexpr std::chrono::milliseconds kTestWaitLimit{60000};

// Checks `done` until it holds, at most `limit`; false when it never did.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kTestWaitLimit,
                      std::chrono::milliseconds step = std::chrono::milliseconds(5)) {
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(step);
  }
}

// Whether the future became ready within `limit`.
template <class T>
bool ReadyWithin(const std::future<T>& f, std::chrono::milliseconds limit = kTestWaitLimit) {
  return f.wait_for(limit) == std::future_status::ready;
}

// Runs `action` on a thread of its own when the object is still alive after
// `limit` (for example, thaws a frozen server that the code under test should
// not have waited for), so that a fault fails the test instead of hanging it.
class TActAtTheLatest {
 public:
  TActAtTheLatest(std::chrono::milliseconds limit, std::function<void()> action)
      : thread_([this, limit, action = std::move(action)] {
          std::unique_lock<std::mutex> lock(m_);
          if (!cv_.wait_for(lock, limit, [this] { return done_; })) action();
        }) {}
  ~TActAtTheLatest() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  TActAtTheLatest(const TActAtTheLatest&) = delete;
  TActAtTheLatest& operator=(const TActAtTheLatest&) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// While it watches, the test may open the named pipe `pipe` for reading or
// writing (the code under test should not, and would wait for the other end,
// which never comes). An opener still waiting after `limit` is set free: a
// writer opens the pipe and closes it at once, so that a reader sees the
// pipe's end, and a reader opens it and keeps it open and drained until Stop,
// so that a writer neither waits nor meets a closed pipe. The test then fails
// by the answer of Stop().
class TPipeWatchdog {
 public:
  explicit TPipeWatchdog(std::filesystem::path pipe, std::chrono::milliseconds limit = kTestWaitLimit)
      : pipe_(std::move(pipe)), thread_([this, limit] { Watch(limit); }) {}
  ~TPipeWatchdog() { Stop(); }
  TPipeWatchdog(const TPipeWatchdog&) = delete;
  TPipeWatchdog& operator=(const TPipeWatchdog&) = delete;

  // Ends the watch; true when an opener had to be set free.
  bool Stop() {
    {
      std::lock_guard<std::mutex> lock(m_);
      done_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
    return freed_;
  }

 private:
  void Watch(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(m_);
    if (cv_.wait_for(lock, limit, [this] { return done_; })) return;
    freed_ = true;
    // Opening for reading without waiting always succeeds on a pipe.
    const int reader = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    while (!done_) {
      // Opening for writing without waiting succeeds once a reader waits.
      const int fd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
      char drain[4096];
      while (reader >= 0 && ::read(reader, drain, sizeof drain) > 0) {
      }
      cv_.wait_for(lock, std::chrono::milliseconds(50), [this] { return done_; });
    }
    if (reader >= 0) ::close(reader);
  }

  std::filesystem::path pipe_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  bool freed_ = false;
  std::thread thread_;
};

}  // namespace quarnel::test
