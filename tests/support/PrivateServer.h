#pragma once
// A database server of one test's own: a fresh PostgreSQL cluster or MariaDB
// instance on a free loopback port, with the login `dba` (the rig's password)
// and a database `quarnel_test`, and a data source for it in this process's
// odbc.ini as users write one (driver, server, port, database). A test may stop, kill,
// freeze and restart it without disturbing the tests that run in parallel on
// the shared rig servers. The server and its files go with the object.
//
// The first server of each engine in a rig run initialises a template data
// folder (under a lock, so parallel tests wait for one another); later servers
// copy it, which takes a fraction of a second instead of several.

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <sys/types.h>

#include "TestDatabase.h"

namespace quarnel::test {

class PrivateServer {
 public:
  // PostgreSQL or MariaDB. Starts the server; available() is false when the rig
  // is not there (the test should skip or fail through QUARNEL_REQUIRE_DATABASE).
  // `serverOptions` are added to the server's command line at every start, after
  // its own (MariaDB: "--lower-case-table-names=1", "--init-connect=..."; PostgreSQL:
  // "-c name=value"), for a test that needs a server set up otherwise.
  explicit PrivateServer(TestEngine engine, std::vector<std::string> serverOptions = {});
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  bool available() const { return available_; }
  TestEngine engine() const { return engine_; }
  // The data source of the database `quarnel_test` on this server.
  const std::string& dsn() const { return dsn_; }
  std::string user() const { return kTestUser; }
  std::string password() const { return TestPassword(); }
  int port() const { return port_; }

  // A further data source for the same database with extra "Key=Value" lines
  // (for example "OPTION=67108864" for MariaDB's several statements per call).
  std::string addDataSource(const std::string& extraAttributes);

  // An orderly shutdown: clients are disconnected, the data stays.
  void stop();
  // A crash: the server's processes are killed at once (PostgreSQL's
  // immediate shutdown, SIGKILL for MariaDB); committed data stays.
  void kill();
  // Starts the server again on the same data folder and port. (A new server
  // takes a port that is free; when another process takes it before the server
  // binds it, the server starts at once on another one.)
  void start();
  // SIGSTOP / SIGCONT to every process of the server: it keeps its sockets
  // open but answers nothing until thawed. freeze() returns once every process
  // is stopped (a child that has ended, a zombie too, serves nobody and counts
  // as stopped); when the main process is gone or not everything stopped within
  // kTestWaitLimit, it fails the test with a message naming what still runs
  // and raises std::runtime_error. thaw() may be called from any thread, also
  // while another thread thaws, stops or kills the server (a test's safety
  // thaw): the server is continued once, and a thaw waits for a freeze under way.
  void freeze();
  void thaw();
  bool running() const { return running_; }
  // The server's main process is stopped right now (a frozen server's state).
  bool mainProcessStopped() const;
  // The server's processes: the main one first, then its children.
  std::vector<pid_t> processes() const;

  // Runs SQL through the engine's own client against `quarnel_test`; returns
  // its standard output. Throws std::runtime_error when the client fails.
  std::string clientExec(const std::string& sql) const;

  // Holds the moment a test wants: waits (at most `limit`) until a client
  // session of the server waits in the engine's sleep function (SLEEP(),
  // pg_sleep()), then ends it from the server's side: the whole server stopped
  // with `stopServer`, else that session killed (KILL CONNECTION,
  // pg_terminate_backend). False when no session slept in time.
  bool endSleepingSession(bool stopServer, std::chrono::milliseconds limit);

  // The servers created next try these ports first, in order (a test offers a
  // port that it holds itself); an empty list takes free ports again.
  static void OfferPortsFirstForTesting(std::vector<int> ports);

 private:
  pid_t mainPid() const;

  TestEngine engine_;
  bool available_ = false;
  bool running_ = false;
  std::mutex freezeMutex_;  // guards frozen_: freeze and thaw run one at a time
  bool frozen_ = false;
  int port_ = 0;
  std::string root_;  // the server's own folder under /tmp
  std::vector<std::string> options_;
  std::string dsn_;
};

// The options of a private MariaDB server that tells table names apart by
// letter case (none: the package's default, lower_case_table_names 0) or one
// that folds them to lower case (lower_case_table_names 1).
inline std::vector<std::string> MariaDBTableNameOptions(bool caseSensitive) {
  if (caseSensitive) return {};
  return {"--lower-case-table-names=1"};
}

// The name part of a test case on such a server.
inline std::string TableNamesCaseName(bool caseSensitive) {
  return caseSensitive ? "CaseSensitiveNames" : "LowerCaseNames";
}

}  // namespace quarnel::test
