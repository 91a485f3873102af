// The watchdog behind the layer's time-outs, the telling of a connection's
// socket by its server, and the process's one connect lock.
#include "cvodbc32_timeout.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "cvString.h"
#include "cvodbc32.h"
#include "cvodbc32_ini.h"

namespace quarnel {

// What the watchdog needs of a driver connect in progress: where its server
// listens and which sockets were there before. What it found at the deadline
// is written under the watchdog's lock and read by the connect after Detach().
struct TConnectTarget {
  TODBCServer server;
  std::vector<ino_t> before;
  int candidatesAtDeadline = -1;  // -1: the deadline did not pass
  bool shutDown = false;          // the one socket to the server was shut down at the deadline
};

namespace {

constexpr std::int64_t kClaimed = -1;  // the watchdog took the expired call, nothing shut down
constexpr std::int64_t kFired = -2;    // the watchdog took the expired call and shuts its socket down
constexpr std::int64_t kNever = std::numeric_limits<std::int64_t>::max();

std::int64_t Ns(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

std::atomic<void (*)()> g_ConnectHook{nullptr};

}  // namespace

// One thread for the whole process, started with the first watch and never
// stopped (it holds nothing but its list). It sleeps until the earliest armed
// deadline it knows of; an Arm() with an earlier one wakes it.
class TWatchdog {
 public:
  void Register(TODBCSocketWatch* w) {
    std::lock_guard<std::mutex> lock(m_);
    if (!started_) {
      std::thread([this] { Run(); }).detach();
      started_ = true;
    }
    watches_.push_back(w);
  }

  // After it returns the watchdog no longer reads or writes `w`.
  void Unregister(TODBCSocketWatch* w) {
    std::lock_guard<std::mutex> lock(m_);
    watches_.erase(std::remove(watches_.begin(), watches_.end(), w), watches_.end());
  }

  // Called after an Arm() stored `deadline`: wakes the thread when it would
  // sleep past it. The thread publishes its wake time before it looks at the
  // deadlines once more (both sequentially consistent), so either this sees a
  // wake time to compare with or the thread sees the new deadline.
  void Armed(std::int64_t deadline) {
    if (deadline >= wakeAt_.load()) return;
    {
      std::lock_guard<std::mutex> lock(m_);
      kicked_ = true;
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      const std::int64_t now = Ns(std::chrono::steady_clock::now());
      std::int64_t next = kNever;
      for (TODBCSocketWatch* w : watches_) {
        std::int64_t d = w->state_.load();
        if (d <= 0) continue;
        if (d > now) {
          next = std::min(next, d);
          continue;
        }
        if (w->connect_ != nullptr) {
          // A connect: its socket is looked for now; the connect waits for the
          // result behind Detach(), which takes this lock.
          if (!w->state_.compare_exchange_strong(d, kClaimed)) continue;
          int candidates = 0;
          const TODBCSocket s = FindServerSocket(w->connect_->server, w->connect_->before, candidates);
          w->connect_->candidatesAtDeadline = candidates;
          w->connect_->shutDown = s.valid() && ::shutdown(s.fd(), SHUT_RDWR) == 0;
        } else if (w->state_.compare_exchange_strong(d, kFired)) {
          // The descriptor is the watch's own: it names the connection's
          // socket until Detach(), which waits for this lock.
          ::shutdown(w->socket_.fd(), SHUT_RDWR);
        }
      }
      wakeAt_.store(next);
      bool earlier = false;
      for (TODBCSocketWatch* w : watches_) {
        const std::int64_t d = w->state_.load();
        earlier = earlier || (d > 0 && d < next);
      }
      if (earlier) continue;
      const auto woken = [this] { return kicked_; };
      if (next == kNever)
        cv_.wait(lock, woken);
      else
        cv_.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)), woken);
      kicked_ = false;
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<TODBCSocketWatch*> watches_;
  std::atomic<std::int64_t> wakeAt_{kNever};
  bool kicked_ = false;
  bool started_ = false;
};

namespace {

TWatchdog& Watchdog() {
  static TWatchdog* dog = new TWatchdog();  // never destroyed: its thread outlives static destruction
  return *dog;
}

// Driver connects run one at a time, so that the one socket a connect opens
// to its server can be told.
std::mutex& ConnectMutex() {
  static std::mutex* m = new std::mutex();  // never destroyed: connects may outlive static destruction
  return *m;
}

// ---------------------------------------------------------------------------
// The server of a data source.

// The library of a driver named in the driver manager's odbcinst.ini.
std::string DriverLibrary(const std::string& Driver) {
  std::vector<std::string> lines;
  ReadODBCSectionLines(ODBCInstIniPath(), Driver, lines);
  return ODBCKeyValue(lines, "Driver").value_or("");
}

std::string Env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0' ? std::string(v) : std::string(fallback);
}

bool SameAddress(const sockaddr_storage& a, const sockaddr* b) {
  if (a.ss_family == AF_INET && b->sa_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = *reinterpret_cast<const sockaddr_in*>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6 && b->sa_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = *reinterpret_cast<const sockaddr_in6*>(b);
    return x.sin6_port == y.sin6_port && std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  if (a.ss_family == AF_INET && b->sa_family == AF_INET6) {
    // An IPv4 server reached through an IPv6 socket: the v4-mapped address.
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = *reinterpret_cast<const sockaddr_in6*>(b);
    const unsigned char* p = y.sin6_addr.s6_addr;
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    return x.sin_port == y.sin6_port && std::memcmp(p, kMapped, 12) == 0 &&
           std::memcmp(p + 12, &x.sin_addr, 4) == 0;
  }
  return false;
}

// The descriptor `fd` duplicated (close-on-exec, never 0 to 2); -1 when it is
// no descriptor.
int DuplicateDescriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 3); }

bool IsStreamSocket(int fd, ino_t& inode) {
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return false;
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) return false;
  inode = st.st_ino;
  return true;
}

// Calls `each(fd, inode)` for every socket of the process, as /proc names it:
// read from the descriptors' links, without touching the descriptors, which
// other threads may close meanwhile.
template <typename F>
void ForEachSocket(F&& each) {
  DIR* dir = ::opendir("/proc/self/fd");
  if (dir == nullptr) return;
  const int own = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    const long fd = std::strtol(e->d_name, &end, 10);
    if (end == e->d_name || *end != '\0' || fd == own) continue;
    char link[64];
    const ssize_t n = ::readlinkat(own, e->d_name, link, sizeof link - 1);
    if (n <= 0) continue;
    link[n] = '\0';
    static constexpr char kSocket[] = "socket:[";
    if (std::strncmp(link, kSocket, sizeof kSocket - 1) != 0) continue;
    const unsigned long long inode = std::strtoull(link + sizeof kSocket - 1, &end, 10);
    if (*end != ']') continue;
    each(static_cast<int>(fd), static_cast<ino_t>(inode));
  }
  ::closedir(dir);
}

std::string SocketsText(int candidates, bool serverKnown) {
  return std::to_string(candidates) +
         (serverKnown ? " neue Sockets zum Server" : " neue Sockets, Server der Datenquelle unbekannt");
}

std::string LoginTimeoutLogText(const std::string& Handle, const std::string& DataSource, int candidates,
                                bool serverKnown) {
  return "[" + Handle + "] Anmeldung an (" + DataSource +
         ") bei Zeit\xFC"
         "berschreitung nicht abgebrochen: " +
         SocketsText(candidates, serverKnown) + ".";
}

std::string UnwatchedLogText(const std::string& Handle, const std::string& DataSource, int candidates,
                             bool serverKnown) {
  return "[" + Handle + "] Socket der Verbindung (" + DataSource +
         ") nicht erkannt: " + SocketsText(candidates, serverKnown) +
         "; ihre Aufrufe werden nicht auf Zeit\xFC"
         "berschreitung \xFC"
         "berwacht.";
}

}  // namespace

// ---------------------------------------------------------------------------
// Servers and sockets.

void TODBCServer::AddTcp(const std::string& Host, const std::string& Port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(Host.c_str(), Port.c_str(), &hints, &found) != 0) return;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    sockaddr_storage s{};
    std::memcpy(&s, a->ai_addr, a->ai_addrlen);
    tcp_.push_back(s);
  }
  ::freeaddrinfo(found);
}

void TODBCServer::AddLocal(const std::string& Path) {
  TLocal l;
  l.path = Path;
  struct stat st;
  if (::stat(Path.c_str(), &st) == 0) {
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.identified = true;
  }
  local_.push_back(std::move(l));
}

bool TODBCServer::Serves(const sockaddr* Peer, socklen_t Length) const {
  if (Peer->sa_family == AF_UNIX) {
    const auto* un = reinterpret_cast<const sockaddr_un*>(Peer);
    const std::size_t room =
        Length > offsetof(sockaddr_un, sun_path) ? Length - offsetof(sockaddr_un, sun_path) : 0;
    const std::string path(un->sun_path, ::strnlen(un->sun_path, std::min(room, sizeof un->sun_path)));
    // An unnamed or abstract peer names no path.
    if (path.empty()) return false;
    // The same socket file under another spelling (a link, doubled slashes) is the same server.
    struct stat st;
    const bool identified = ::stat(path.c_str(), &st) == 0;
    for (const TLocal& l : local_) {
      if (l.path == path) return true;
      if (identified && l.identified && l.dev == st.st_dev && l.ino == st.st_ino) return true;
    }
    return false;
  }
  for (const sockaddr_storage& a : tcp_)
    if (SameAddress(a, Peer)) return true;
  return false;
}

TODBCServer ODBCDataSourceServer(const std::string& DataSource) {
  TODBCServer server;
  if (DataSource.empty()) return server;
  // Read from the files themselves, not through the driver manager's reader:
  // keeping that loaded would keep its cache of values, which the drivers would
  // then read stale after a data source changed.
  const std::vector<std::string> lines = ReadODBCDataSourceLines(DataSource);
  const auto value = [&lines](const char* key) { return ODBCKeyValue(lines, key).value_or(""); };
  const std::string driver = value("Driver");
  if (driver.empty()) return server;
  // The driver is named by its entry in odbcinst.ini or by its library's path.
  const std::string library = driver.find('/') != std::string::npos ? driver : DriverLibrary(driver);
  const std::string kind = FastLowerCase(driver + " " + library);
  if (kind.find("psqlodbc") != std::string::npos || kind.find("postgres") != std::string::npos) {
    std::string host = value("Servername");
    if (host.empty()) host = value("Server");
    std::string port = value("Port");
    if (port.empty()) port = "5432";
    // Without a host the client library takes PGHOST, else its socket folder.
    if (host.empty()) host = Env("PGHOST", "/var/run/postgresql");
    if (host.front() == '/')
      server.AddLocal(host + "/.s.PGSQL." + port);
    else
      server.AddTcp(host, port);
  } else if (kind.find("maria") != std::string::npos || kind.find("mysql") != std::string::npos ||
             kind.find("myodbc") != std::string::npos) {
    std::string host = value("Server");
    if (host.empty()) host = value("Host");
    std::string port = value("Port");
    const std::string socket = value("Socket");
    if (!socket.empty()) server.AddLocal(socket);
    // "localhost" (or no server) means the local socket unless a port asks for
    // TCP; either may be the server's.
    if (host.empty() || FastLowerCase(host) == "localhost") {
      server.AddLocal(Env("MYSQL_UNIX_PORT", "/run/mysqld/mysqld.sock"));
      host = "localhost";
    }
    server.AddTcp(host, port.empty() || port == "0" ? Env("MYSQL_TCP_PORT", "3306") : port);
  }
  return server;
}

TODBCSocket::~TODBCSocket() {
  if (fd_ >= 0) ::close(fd_);
}

TODBCSocket& TODBCSocket::operator=(TODBCSocket&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.release();
  }
  return *this;
}

std::vector<ino_t> ProcessSocketInodes() {
  std::vector<ino_t> inodes;
  ForEachSocket([&](int, ino_t inode) { inodes.push_back(inode); });
  std::sort(inodes.begin(), inodes.end());
  return inodes;
}

TODBCSocket FindServerSocket(const TODBCServer& Server, const std::vector<ino_t>& Before, int& Candidates) {
  Candidates = 0;
  TODBCSocket found;
  ino_t foundInode = 0;
  ForEachSocket([&](int fd, ino_t listed) {
    if (std::binary_search(Before.begin(), Before.end(), listed)) return;
    // Everything else is asked of a duplicate of our own: a number that is
    // closed and given to another socket meanwhile is looked at as that socket.
    TODBCSocket own(DuplicateDescriptor(fd));
    ino_t inode = 0;
    if (!own.valid() || !IsStreamSocket(own.fd(), inode)) return;
    if (std::binary_search(Before.begin(), Before.end(), inode)) return;
    // The same socket under a second number is no second socket.
    if (found.valid() && inode == foundInode) return;
    if (Server.Known()) {
      sockaddr_storage peer{};
      socklen_t length = sizeof peer;
      if (::getpeername(own.fd(), reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
          !Server.Serves(reinterpret_cast<const sockaddr*>(&peer), length))
        return;
    }
    ++Candidates;
    if (!found.valid()) {
      found = std::move(own);
      foundInode = inode;
    }
  });
  if (Candidates != 1 || !Server.Known()) return {};
  return found;
}

// ---------------------------------------------------------------------------
// Watches.

void TODBCSocketWatch::Register() {
  Watchdog().Register(this);
  registered_ = true;
}

void TODBCSocketWatch::Attach(TODBCSocket Socket) {
  Detach();
  if (!Socket.valid()) return;
  socket_ = std::move(Socket);
  Register();
}

void TODBCSocketWatch::Detach() noexcept {
  if (registered_) {
    Watchdog().Unregister(this);
    registered_ = false;
  }
  state_.store(0);
  connect_ = nullptr;
  socket_ = TODBCSocket();
}

void TODBCSocketWatch::Arm(std::int64_t Deadline) noexcept {
  state_.store(Deadline);
  Watchdog().Armed(Deadline);
}

bool TODBCSocketWatch::Finish() noexcept { return state_.exchange(0) == kFired; }

bool TODBCSocketWatch::ExpireNowForTesting() {
  std::int64_t armed = state_.load();
  if (!registered_ || armed <= 0 || !state_.compare_exchange_strong(armed, 1)) return false;
  Watchdog().Armed(1);
  for (int i = 0; i < 10000; ++i) {
    if (state_.load() == kFired) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// ---------------------------------------------------------------------------
// The connect.

TODBCConnectResult ODBCWatchedConnect(const std::string& DataSource, const std::string& Handle,
                                      const std::function<SQLRETURN()>& DriverConnect) {
  TODBCConnectResult result;
  TConnectTarget target;
  // Read before the lock: the files and the name lookup need no other connect to wait.
  target.server = ODBCDataSourceServer(DataSource);
  std::lock_guard<std::mutex> lock(ConnectMutex());
  target.before = ProcessSocketInodes();
  if (auto* hook = g_ConnectHook.load()) hook();
  {
    TODBCSocketWatch watch;
    watch.connect_ = &target;
    watch.Register();
    TODBCCallWatch call(watch, ODBCLoginTimeout());
    result.rc = DriverConnect();
    call.Finish();
    // The watchdog's findings are read only once it has let go of the watch.
    watch.Detach();
    result.timedOut = target.shutDown || call.Late();
  }
  if (target.candidatesAtDeadline >= 0 && !target.shutDown)
    WriteConnectionLog(
        LoginTimeoutLogText(Handle, DataSource, target.candidatesAtDeadline, target.server.Known()));
  if (!SQL_SUCCEEDED(result.rc)) return result;
  int candidates = 0;
  result.socket = FindServerSocket(target.server, target.before, candidates);
  // A connection without a socket of its own (a file database) has nothing to watch.
  if (!result.socket.valid() && (target.server.Known() || candidates > 0))
    WriteConnectionLog(UnwatchedLogText(Handle, DataSource, candidates, target.server.Known()));
  return result;
}

void SetODBCConnectHookForTesting(void (*hook)()) { g_ConnectHook = hook; }

}  // namespace quarnel
