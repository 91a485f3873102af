/*
 * Starts programs with posix_spawnp and tracks each one through TChildProcess, a move-only owner
 * of one pid. A pid that leaves the object without being waited for, through destruction, move
 * assignment or a new Start, goes to a detached thread that blocks in waitpid. WaitFor instead
 * reaps in the caller's thread by polling with WNOHANG. IsProgramFile checks a file's first bytes,
 * and FindExecutable uses it to walk PATH.
 */
#include "Process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <utility>

extern char** environ;

namespace quarnel {
namespace {

// Reaps a process nobody waits for any more, without holding up the caller.
void ReapInBackground(pid_t pid) {
  // The thread is detached and never joined; it only retries waitpid after EINTR.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace

TChildProcess::~TChildProcess() {
  if (pid_ > 0) ReapInBackground(pid_);
}

// The source's pid becomes 0, so only one object ever reaps the process.
TChildProcess::TChildProcess(TChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, 0)), status_(other.status_) {}

TChildProcess& TChildProcess::operator=(TChildProcess&& other) noexcept {
  if (this != &other) {
    if (pid_ > 0) ReapInBackground(pid_);
    pid_ = std::exchange(other.pid_, 0);
    status_ = other.status_;
  }
  return *this;
}

int TChildProcess::Start(const std::vector<std::string>& arguments, bool newSession) {
  // A process from an earlier Start is not stopped, only handed to the background reaper.
  if (pid_ > 0) {
    ReapInBackground(pid_);
    pid_ = 0;
  }
  if (arguments.empty() || arguments[0].empty()) return ENOENT;

  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawnattr_init(&attr);
  // The started program inherits no file of ours.
  ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  // Nor our blocked signals or handlers.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  // With these flags the child starts with an empty signal mask and every signal at its default
  // action.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (newSession) flags |= POSIX_SPAWN_SETSID;
  ::posix_spawnattr_setflags(&attr, flags);

  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&actions);
  // posix_spawnp reports failure through its return value rather than errno, and pid_ stays 0.
  if (rc != 0) return rc;
  pid_ = pid;
  status_ = 0;
  return 0;
}

bool TChildProcess::WaitFor(int timeoutMs) {
  if (pid_ <= 0) return true;
  // Polls in short steps; the caller keeps its window alive between calls.
  constexpr int kStepMs = 5;
  // The status is checked once before the first sleep, so a timeout of 0 is a single non-blocking
  // check. A timeout of 12 checks at 0, 5, 10 and 15 ms of waiting.
  for (int waited = 0;; waited += kStepMs) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    // An error other than EINTR, such as ECHILD, also ends the wait with status 0, so the loop
    // never spins on a pid it cannot reap.
    if (r == pid_ || (r < 0 && errno != EINTR)) {
      status_ = status;
      pid_ = 0;
      return true;
    }
    if (waited >= timeoutMs) return false;
    timespec step{0, kStepMs * 1000000L};
    ::nanosleep(&step, nullptr);
  }
}

bool IsProgramFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
    return false;
  // Opened without blocking: the check never waits, whatever the file is.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  char head[4] = {};
  ssize_t n;
  do {
    n = ::read(fd, head, sizeof head);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  // A script needs only the two "#!" bytes; an ELF file needs all four magic bytes, so a shorter
  // file fails.
  if (n >= 2 && head[0] == '#' && head[1] == '!') return true;
  return n == 4 && head[0] == '\x7f' && head[1] == 'E' && head[2] == 'L' && head[3] == 'F';
}

std::string FindExecutable(const std::string& name) {
  if (name.empty()) return {};
  // A name holding "/" is checked as given, relative to the current folder, and PATH is not used.
  if (name.find('/') != std::string::npos) return IsProgramFile(name) ? name : std::string();
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  for (;;) {
    size_t colon = folders.find(':', start);
    std::string folder =
        folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    // An empty PATH entry, as in "::" or a leading ":", stands for the current folder.
    if (folder.empty()) folder = ".";
    std::string candidate = folder + "/" + name;
    if (IsProgramFile(candidate)) return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

}  // namespace quarnel
