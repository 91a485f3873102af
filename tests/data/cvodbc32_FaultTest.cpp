// The ODBC layer against real servers that fail: stopped and started again,
// killed, frozen. Each case ends in success with nothing doubled, or in a
// reported failure with nothing claimed. Every server here is the test's own
// (PrivateServer), so the shared rig is never disturbed.

#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "PrivateServer.h"
#include "ScriptedAnswerer.h"
#include "Waiting.h"
#include "cvodbc32_TestFixture.h"
#include "cvodbc32_cursor.h"
#include "cvodbc32_cursorTestSupport.h"
#include "cvodbc32_uniquekey.h"

namespace quarnel::test {
namespace {

class OdbcFaultTest : public OdbcServerTest {
 protected:
  OdbcClockShift clock_;
};

std::string PrintEngine(const ::testing::TestParamInfo<TestEngine>& info) { return EngineName(info.param); }

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Rows of `t` and distinct values of its column n, as "rows/distinct".
std::string RowsAndDistinct(const PrivateServer& server) {
  return Trimmed(server.clientExec("select concat(count(*), '/', count(distinct n)) from t;"));
}

TEST_P(OdbcFaultTest, AServerRestartedWhileTheConnectionIsIdleIsRepairedBeforeTheNextStatement) {
  PrivateServer server(GetParam());
  QUARNEL_REQUIRE_DATABASE(server);
  ScriptedAnswerer answers;
  TODBCConnection c(server.dsn(), server.user(), server.password());
  c.ODBCExec("create table t (n integer)");

  server.stop();
  server.start();
  clock_.advance(kConnectionCheckAfterIdle);
  EXPECT_EQ(c.ODBCExec("insert into t values (1)"), 0);
  EXPECT_TRUE(c.DatabaseOpen());
  server.stop();
  server.start();
  clock_.advance(kConnectionCheckAfterIdle);
  EXPECT_EQ(c.ODBCInt("select count(*) from t"), 1) << "a query is repaired the same way";

  // Used again at once after a restart: the driver's answer cannot tell whether
  // the statement reached the server, so it is reported failed, and the
  // connection is repaired for what follows.
  server.stop();
  server.start();
  EXPECT_THROW(c.ODBCExec("insert into t values (2)"), TODBCException);
  EXPECT_TRUE(c.DatabaseOpen());
  EXPECT_EQ(c.ODBCExec("insert into t values (3)"), 0);
  EXPECT_EQ(Trimmed(server.clientExec("select n from t order by n;")), "1\n3");
  EXPECT_TRUE(answers.seen().empty());
}

// A statement running when its server stops is reported failed and never sent
// again, also when the server is back by the time the layer reconnects: on a
// non-transactional MariaDB table a second run would add its rows again.
TEST_P(OdbcFaultTest, AStatementRunningWhenTheServerStopsIsReportedFailedAndNeverRunTwice) {
  PrivateServer server(GetParam());
  QUARNEL_REQUIRE_DATABASE(server);
  constexpr int kRows = 3000000;
  const std::string rows = std::to_string(kRows);
  server.clientExec(pg() ? "create table t (n integer);" : "create table t (n integer) engine=MyISAM;");
  TODBCConnection c(server.dsn(), server.user(), server.password());
  const std::string insert = pg() ? "insert into t select g from generate_series(1, " + rows + ") g"
                                  : "insert into t select seq from seq_1_to_" + rows;
  const std::string running =
      pg() ? "select count(*) from pg_stat_activity where state = 'active' and query like 'insert into t%';"
           : "select count(*) from information_schema.processlist where info like 'insert into t%';";
  // Stops the server once the insert runs. When it is never seen running, the
  // server stays up: the insert ends unharmed and the test fails below.
  std::thread stopper([&] {
    if (WaitUntil([&] { return Trimmed(server.clientExec(running)) == "1"; }, kTestWaitLimit,
                  std::chrono::milliseconds(0)))
      server.stop();
    else
      ADD_FAILURE() << "the insert was never seen running";
  });
  // The reconnect finds the server down: it is started, and the question answered Retry.
  ScriptedAnswerer answers;
  answers.expect([&](TDialogRequest&) {
    if (stopper.joinable()) stopper.join();
    server.start();
    return static_cast<int>(mrRetry);
  });
  EXPECT_THROW(c.ODBCExec(insert), TODBCException);
  if (stopper.joinable()) stopper.join();
  if (!server.running()) server.start();

  clock_.advance(kConnectionCheckAfterIdle);
  const std::int64_t count = c.ODBCInt("select count(*) from t");
  EXPECT_TRUE(c.DatabaseOpen());
  EXPECT_LT(count, kRows) << "the stop came too late to cut the statement";
  const std::string counts = RowsAndDistinct(server);
  EXPECT_EQ(counts, std::to_string(count) + "/" + std::to_string(count)) << "rows were inserted twice";
  if (pg()) {
    EXPECT_EQ(count, 0) << "PostgreSQL rolls the cut statement back";
  }
}

// A block of statements (MariaDB: several per call) whose session the server
// ends, or whose server stops, while the block runs (its first statements have
// answered, a later one is still running): the block is reported failed as a
// lost connection, never as success, and never sent again; the connection is
// repaired for later work. The statement running at the cut is a query (the
// driver then answers in the execution) or not (in the reading of the later
// answers). PostgreSQL runs a block as one transaction, so nothing of it stays;
// on MariaDB the statements before the cut stay, once.
TEST_P(OdbcFaultTest, ABlockCutByALostConnectionIsReportedLostAndNeverRunTwice) {
  const std::string sleeps[] = {pg() ? "select pg_sleep(60)" : "select sleep(60)",
                                pg() ? "do $$ begin perform pg_sleep(60); end $$" : "do sleep(60)"};
  for (const std::string& sleep : sleeps)
    for (bool stop : {false, true}) {
      SCOPED_TRACE(sleep + (stop ? ", server stopped" : ", session killed"));
      PrivateServer server(GetParam());
      QUARNEL_REQUIRE_DATABASE(server);
      server.clientExec("create table t (n integer);");
      const std::string dsn = pg() ? server.dsn() : server.addDataSource("OPTION=67108864");
      TODBCConnection c(dsn, server.user(), server.password());
      // Ends the session or stops the server once the held statement sleeps (when
      // it never does, the block runs to its end and the test fails).
      std::thread ender([&] { server.endSleepingSession(stop, std::chrono::seconds(30)); });
      ScriptedAnswerer answers;
      if (stop) answers.expect(mrIgnore);  // the reconnect finds the server down
      try {
        c.ODBCExec("insert into t values (1);\r\ninsert into t values (2);\r\n" + sleep +
                   ";\r\ninsert into t values (3);\r\n");
        ADD_FAILURE() << "a cut block was answered as success";
      } catch (const TODBCException& e) {
        EXPECT_TRUE(IsLostConnectionError(c.DBEngineType(), e.Code(), e.SqlState().c_str())) << e.what();
      }
      ender.join();
      if (stop) {
        EXPECT_FALSE(c.DatabaseOpen());
        server.start();
        clock_.advance(kReconnectQuietPeriod);
      } else {
        EXPECT_TRUE(c.DatabaseOpen()) << "the connection was not repaired";
      }
      EXPECT_EQ(c.ODBCExec("insert into t values (4)"), 0);
      EXPECT_EQ(Trimmed(server.clientExec("select n from t order by n;")), pg() ? "4" : "1\n2\n4");
    }
}

// A cursor whose server dies while rows are still to come raises; it never ends
// as if the rows read so far were the whole result. (MariaDB's driver reads the
// whole result when the query runs, so there all rows arrive.)
TEST_P(OdbcFaultTest, ACursorWhoseServerIsKilledRaisesInsteadOfEnding) {
  PrivateServer server(GetParam());
  QUARNEL_REQUIRE_DATABASE(server);
  constexpr int kRows = 5000;
  server.clientExec(pg() ? "create table big as select g as n from generate_series(1, 5000) g;"
                         : "create table big as select seq as n from seq_1_to_5000;");
  // PostgreSQL's driver reads rows in portions of 100 with UseDeclareFetch.
  const std::string dsn = pg() ? server.addDataSource("UseDeclareFetch=1\nFetch=100") : server.dsn();
  TODBCConnection c(dsn, server.user(), server.password());
  ScriptedAnswerer answers;
  answers.expect(mrIgnore);  // the reconnect finds the server down
  int read = 0;
  bool raised = false;
  {
    std::unique_ptr<TODBCNewCursor> cursor(c.CreateNewCursor("select n from big order by n"));
    try {
      while (!cursor->Eof()) {
        EXPECT_EQ(cursor->IntVal("n"), ++read);
        if (read == 100) server.kill();
        cursor->ODBCNext();
      }
    } catch (const EodbcOtherExc& e) {
      raised = true;
      EXPECT_TRUE(cursor->Eof());
      EXPECT_NE(std::string(e.what()).find("select n from big"), std::string::npos) << e.what();
    }
  }
  if (pg()) {
    EXPECT_TRUE(raised);
    EXPECT_EQ(read, 100);
    EXPECT_FALSE(c.DatabaseOpen()) << "the server is down: the connection could not be had again";
    EXPECT_NE(errorLog().find("ODBC-Fehler bei ODBCNext aufgetreten "), std::string::npos);
  } else {
    EXPECT_FALSE(raised);
    EXPECT_EQ(read, kRows);
  }
  server.start();
  clock_.advance(kReconnectQuietPeriod);
  EXPECT_EQ(c.ODBCInt("select count(*) from big"), kRows);
  EXPECT_TRUE(c.DatabaseOpen());
}

// With auto-commit off, a commit after the server was restarted fails and
// claims nothing: the transaction went with the old connection.
TEST_P(OdbcFaultTest, ACommitAfterTheServerWasRestartedFailsAndClaimsNothing) {
  PrivateServer server(GetParam());
  QUARNEL_REQUIRE_DATABASE(server);
  ScriptedAnswerer answers;
  TODBCConnection c(server.dsn(), server.user(), server.password());
  c.ODBCExec("create table t (n integer)");
  c.SetAutoCommit(false);
  // The restart is met by the commit itself, then (after an idle time) by the
  // idle check before the commit.
  for (bool idle : {false, true}) {
    SCOPED_TRACE(idle ? "found by the idle check" : "met by the commit");
    c.CommitFailed = false;
    for (int i = 1; i <= 3; ++i) c.ODBCExec("insert into t values (" + std::to_string(i) + ")");
    server.stop();
    server.start();
    if (idle) clock_.advance(kConnectionCheckAfterIdle);
    c.Commit();
    EXPECT_TRUE(c.CommitFailed);
    EXPECT_LT(c.sqlcode(), 0) << c.sqlmsg() << " [" << c.sqlstate << "] " << errorLog();
    EXPECT_TRUE(c.DatabaseOpen());
    EXPECT_EQ(RowsAndDistinct(server), "0/0");
  }
  // Later work goes on, still without auto-commit.
  c.ODBCExec("insert into t values (4)");
  EXPECT_EQ(RowsAndDistinct(server), "0/0");
  c.Commit();
  EXPECT_EQ(RowsAndDistinct(server), "1/1");
  EXPECT_TRUE(answers.seen().empty());
}

// A frozen server (stopped processes, sockets still open) ends a statement with
// the statement time-out and the reconnect after it with the login time-out,
// while the server stays frozen; once it answers again, work goes on.
TEST_P(OdbcFaultTest, AFrozenServerEndsStatementAndLoginWithATimeOut) {
  PrivateServer server(GetParam());
  QUARNEL_REQUIRE_DATABASE(server);
  // PostgreSQL's driver counts its login time-out in whole seconds of the clock,
  // so a short one may end after a little more than one second: a busy machine
  // connects to a server that answers under the default.
  SetODBCTimeouts(kDefaultLoginTimeout, 2);
  TODBCConnection c(server.dsn(), server.user(), server.password());
  c.ODBCExec("create table t (n integer)");
  ScriptedAnswerer answers;
  {
    server.freeze();
    TThawAtTheLatest safety(server);
    try {
      c.ODBCExec("insert into t values (1)");
      ADD_FAILURE() << "nothing raised";
    } catch (const TODBCException& e) {
      EXPECT_EQ(e.SqlState(), kTimeoutSqlState);
      EXPECT_NE(std::string(e.what()).find(", Zeit\xFC"
                                           "berschreitung: Die Datenbank hat nicht innerhalb von 2 Sekunden "
                                           "geantwortet. [HYT00] insert into t values (1)"),
                std::string::npos)
          << e.what();
    }
    EXPECT_TRUE(server.mainProcessStopped()) << "the call came back without the server";
    EXPECT_FALSE(c.DatabaseOpen()) << "the connection that did not answer is dropped";

    SetODBCTimeouts(2, 2);
    answers.expect(mrIgnore);
    try {
      c.ODBCExec("insert into t values (2)");
      ADD_FAILURE() << "nothing raised";
    } catch (const EodbcConnectExc& e) {
      EXPECT_EQ(e.Code(), -11);
      EXPECT_EQ(e.SqlState(), kTimeoutSqlState);
      EXPECT_NE(std::string(e.what()).find("Die Datenbank hat die Anmeldung nicht innerhalb von 2 Sekunden "
                                           "beantwortet. [HYT00] "),
                std::string::npos)
          << e.what();
    }
    EXPECT_TRUE(server.mainProcessStopped()) << "the call came back without the server";
    EXPECT_EQ(answers.seen().size(), 1u);
    server.thaw();
  }
  SetODBCTimeouts(kDefaultLoginTimeout, 2);
  clock_.advance(kReconnectQuietPeriod);
  EXPECT_EQ(c.ODBCExec("insert into t values (3)"), 0);
  EXPECT_TRUE(c.DatabaseOpen());
  // The first insert may have run once the server went on (it was reported
  // failed); the second never left the client; nothing ran twice.
  const std::string rows = Trimmed(server.clientExec("select n from t order by n;"));
  EXPECT_TRUE(rows == "3" || rows == "1\n3") << rows;
}

// A connection made while the server is frozen ends with the login time-out.
TEST_P(OdbcFaultTest, ALoginToAFrozenServerEndsWithATimeOut) {
  PrivateServer server(GetParam());
  QUARNEL_REQUIRE_DATABASE(server);
  SetODBCTimeouts(2, 2);
  server.freeze();
  TThawAtTheLatest safety(server);
  ScriptedAnswerer answers;
  answers.expect(mrIgnore);
  try {
    TODBCConnection c(server.dsn(), server.user(), server.password());
    ADD_FAILURE() << "connected to a frozen server";
  } catch (const EodbcConnectExc& e) {
    EXPECT_EQ(e.SqlState(), kTimeoutSqlState);
    EXPECT_EQ(std::string(e.what()),
              "Fehler beim Verbinden mit der Datenbank. Errorcode=-11, Zeit\xFC"
              "berschreitung: Die Datenbank hat die Anmeldung nicht innerhalb von 2 Sekunden beantwortet. "
              "[HYT00] ");
  }
  EXPECT_TRUE(server.mainProcessStopped()) << "the call came back without the server";
  server.thaw();
}

// A connection that drew keys empties its key tables when it disconnects. A
// server that freezes during that clean-up (here right after its commit, before
// the key tables are looked up) ends it with the statement time-out: the
// disconnect, and with it the program's exit, comes back while the server is
// still frozen.
TEST(OdbcKeyTableCleanUp, ADisconnectFromAServerFrozenDuringTheCleanUpEndsWithTheTimeOut) {
  ::unsetenv("QUARNEL_ODBC_LIB");
  ProgramFolderScope folder;
  cvodbc32_Initialize();
  PrivateServer server(TestEngine::MariaDB);
  QUARNEL_REQUIRE_DATABASE(server);
  SetODBCTimeouts(kDefaultLoginTimeout, 2);
  struct Restore {
    ~Restore() {
      SetODBCTimeouts(kDefaultLoginTimeout, kDefaultStatementTimeout);
      SetKeyTableCleanUpProbeHookForTesting(nullptr);
    }
  } restore;
  server.clientExec("create table t (id int); insert into t values (100);");
  ScriptedAnswerer answers;
  TODBCConnection c(server.dsn(), server.user(), server.password());
  ASSERT_EQ(c.UniqueKeyITS("t", "id"), 101);
  int probes = 0;
  SetKeyTableCleanUpProbeHookForTesting([&] {
    if (++probes == 1) server.freeze();
  });
  TThawAtTheLatest safety(server);
  EXPECT_TRUE(c.Disconnect());
  EXPECT_GE(probes, 1);
  EXPECT_TRUE(server.mainProcessStopped()) << "the disconnect came back only with the server";
  EXPECT_FALSE(c.DatabaseOpen());
  EXPECT_TRUE(answers.seen().empty()) << "the disconnect connected again";
  server.thaw();
}

INSTANTIATE_TEST_SUITE_P(Servers, OdbcFaultTest,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB), PrintEngine);

// A statement that runs longer than the statement time-out on a server that
// answers ends with the time-out error, and the connection goes on working.
TEST(OdbcTimeout, AStatementLongerThanTheTimeOutEndsWithATimeOut) {
  for (TestEngine engine : {TestEngine::PostgreSQL, TestEngine::MariaDB}) {
    SCOPED_TRACE(EngineName(engine));
    TestDatabase db(engine);
    QUARNEL_REQUIRE_DATABASE(db);
    ::unsetenv("QUARNEL_ODBC_LIB");
    ProgramFolderScope folder;
    SetODBCTimeouts(kDefaultLoginTimeout, 2);
    struct Restore {
      ~Restore() { SetODBCTimeouts(kDefaultLoginTimeout, kDefaultStatementTimeout); }
    } restore;
    ScriptedAnswerer answers;
    TODBCConnection c(db.dsn(), db.user(), db.password());
    const std::string sleep = engine == TestEngine::PostgreSQL ? "select pg_sleep(4)" : "select sleep(4)";
    try {
      c.ODBCExec(sleep);
      ADD_FAILURE() << "nothing raised";
    } catch (const TODBCException& e) {
      EXPECT_EQ(e.SqlState(), kTimeoutSqlState) << e.what();
    }
    EXPECT_EQ(c.ODBCInt("select 5"), 5);
    EXPECT_TRUE(c.DatabaseOpen());
  }
}

}  // namespace
}  // namespace quarnel::test
