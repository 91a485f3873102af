#pragma once
// Client-side time-outs of the ODBC layer's driver calls.
//
// Not every driver ends a call whose server stops answering: a server that is
// frozen (or cut off behind a network that still accepts packets) keeps the
// socket open, so the driver waits in its read for ever. A statement's
// SQL_ATTR_QUERY_TIMEOUT is a server-side limit on PostgreSQL and is refused by
// MariaDB; MariaDB's login waits for the server's greeting without limit. So the
// layer watches such calls itself: one watchdog thread shuts the connection's
// socket down when a call outlives its deadline, the driver's read then fails
// at once, and the caller learns from TCallDeadline::Finish() that the failure
// was the time-out.
//
// The socket of a connection is the one stream socket that appeared while its
// driver connected (connects are serialised for this); where that is not
// exactly one socket, nothing is shut down and the call waits as the driver does.

#include <sys/types.h>

#include <chrono>
#include <vector>

namespace quarnel {

// A stream socket of this process. The inode tells it apart from a later socket
// that reuses its number.
struct TODBCSocket {
  int fd = -1;
  ino_t inode = 0;
  bool valid() const { return fd >= 0; }
  bool operator==(const TODBCSocket& o) const { return fd == o.fd && inode == o.inode; }
};

// The stream sockets this process holds now.
std::vector<TODBCSocket> ProcessStreamSockets();
// The one socket of `after` that `before` lacks; invalid when there is none or
// more than one.
TODBCSocket TheNewSocket(const std::vector<TODBCSocket>& before, const std::vector<TODBCSocket>& after);

// Watches one blocking driver call from construction to Finish(). Seconds <= 0,
// or no socket to shut down, watches nothing.
class TCallDeadline {
 public:
  // A call on an established connection that talks through `Socket`.
  TCallDeadline(TODBCSocket Socket, int Seconds);
  // A driver connect: at the deadline, the one socket opened since `Before` is shut down.
  TCallDeadline(std::vector<TODBCSocket> Before, int Seconds);
  ~TCallDeadline();
  TCallDeadline(const TCallDeadline&) = delete;
  TCallDeadline& operator=(const TCallDeadline&) = delete;

  // Ends the watch (the watchdog no longer touches the socket after it returns);
  // true when the deadline passed and the socket was shut down.
  bool Finish();

  // What the watchdog holds of an armed call.
  struct TWatch {
    std::chrono::steady_clock::time_point deadline;
    TODBCSocket socket;               // the connection's socket, when known
    std::vector<TODBCSocket> before;  // a connect: the sockets before it began
    bool connecting = false;
    bool expired = false;  // the deadline passed (the socket was or could not be shut down)
    bool fired = false;    // the socket was shut down
  };

 private:
  TWatch watch_;
  bool armed_ = false;
};

}  // namespace quarnel
