// The watchdog behind TCallDeadline: one thread for the whole process, started
// with the first watched call and never stopped (it holds nothing but its list).
#include "cvodbc32_timeout.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

namespace quarnel {

namespace {

using Clock = std::chrono::steady_clock;

class TWatchdog {
 public:
  void Arm(TCallDeadline::TWatch* w) {
    std::lock_guard<std::mutex> lock(m_);
    if (!started_) {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    }
    active_.push_back(w);
    // The thread sleeps until wakeAt_; it needs waking only for an earlier deadline.
    if (w->deadline < wakeAt_) cv_.notify_one();
  }

  // After it returns the thread no longer reads or writes `w`.
  void Disarm(TCallDeadline::TWatch* w) {
    std::lock_guard<std::mutex> lock(m_);
    active_.erase(std::remove(active_.begin(), active_.end(), w), active_.end());
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      const Clock::time_point now = Clock::now();
      Clock::time_point next = Clock::time_point::max();
      for (TCallDeadline::TWatch* w : active_) {
        if (w->expired) continue;
        if (w->deadline <= now) {
          w->expired = true;
          w->fired = Expire(*w);
        } else {
          next = std::min(next, w->deadline);
        }
      }
      wakeAt_ = next;
      if (next == Clock::time_point::max())
        cv_.wait(lock);
      else
        cv_.wait_until(lock, next);
    }
  }

  // Shuts the watched socket down; false when it cannot be told which socket that is.
  static bool Expire(const TCallDeadline::TWatch& w) {
    TODBCSocket s = w.socket;
    if (w.connecting) s = TheNewSocket(w.before, ProcessStreamSockets());
    if (!s.valid()) return false;
    // The number must still name the same socket.
    struct stat st;
    if (::fstat(s.fd, &st) != 0 || !S_ISSOCK(st.st_mode) || st.st_ino != s.inode) return false;
    return ::shutdown(s.fd, SHUT_RDWR) == 0;
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<TCallDeadline::TWatch*> active_;
  Clock::time_point wakeAt_ = Clock::time_point::max();
  bool started_ = false;
};

TWatchdog& Watchdog() {
  static TWatchdog* dog = new TWatchdog();  // never destroyed: its thread outlives static destruction
  return *dog;
}

}  // namespace

std::vector<TODBCSocket> ProcessStreamSockets() {
  std::vector<TODBCSocket> out;
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return out;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own) continue;
    struct stat st;
    if (::fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    int type = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
      continue;
    out.push_back({static_cast<int>(fd), st.st_ino});
  }
  ::closedir(dir);
  return out;
}

TODBCSocket TheNewSocket(const std::vector<TODBCSocket>& before, const std::vector<TODBCSocket>& after) {
  TODBCSocket found;
  for (const TODBCSocket& s : after) {
    if (std::find(before.begin(), before.end(), s) != before.end()) continue;
    if (found.valid()) return {};
    found = s;
  }
  return found;
}

TCallDeadline::TCallDeadline(TODBCSocket Socket, int Seconds) {
  if (Seconds <= 0 || !Socket.valid()) return;
  watch_.deadline = Clock::now() + std::chrono::seconds(Seconds);
  watch_.socket = Socket;
  Watchdog().Arm(&watch_);
  armed_ = true;
}

TCallDeadline::TCallDeadline(std::vector<TODBCSocket> Before, int Seconds) {
  if (Seconds <= 0) return;
  watch_.deadline = Clock::now() + std::chrono::seconds(Seconds);
  watch_.before = std::move(Before);
  watch_.connecting = true;
  Watchdog().Arm(&watch_);
  armed_ = true;
}

TCallDeadline::~TCallDeadline() { Finish(); }

bool TCallDeadline::Finish() {
  if (armed_) {
    Watchdog().Disarm(&watch_);
    armed_ = false;
  }
  return watch_.fired;
}

}  // namespace quarnel
