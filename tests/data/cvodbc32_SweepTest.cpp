// Failure at every call: a connect, a cursor's open and fetch, a statement
// whose connection is found lost (it is connected again and the statement sent
// on the new connection), a commit and a transaction object that commits or
// rolls back each run once for every call of the
// scripted driver manager that can fail, the Nth call failing in the Nth run,
// until a run passes unharmed. The failing call answers an ordinary error or a lost
// connection (SQLSTATE 08S01). After every run no handle is left, and what the
// operation answered is checked against what the driver did: an operation
// answered as success has done all its work, once.
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "OdbcStubSweep.h"
#include "ScriptedAnswerer.h"
#include "cvodbc32_TestFixture.h"
#include "cvodbc32_cursor.h"
#include "cvodbc32_timeout.h"
#include "cvodbc32_transaction.h"

namespace quarnel::test {
namespace {

constexpr const char* kEngines[] = {"MariaDB", "PostgreSQL"};

// What one run of an operation answered.
struct SweepOutcome {
  bool answered = false;  // the operation ended as a success
  std::vector<std::string> rows;
  TDatabaseEngineType engine = DBT_NIL;
  std::vector<std::string> names;  // driver name, server, database, versions
  bool open = false;
  bool listed = false;
};

// The journal of one run, read for the checks.
class SweepJournal {
 public:
  SweepJournal(std::vector<StubCall> calls, const StubFault& fault)
      : calls_(std::move(calls)), failed_(FailedCall(calls_, fault)) {}
  const std::vector<StubCall>& calls() const { return calls_; }
  // The journalled call that the rule failed ("entry detail"); empty when none was.
  const std::string& failed() const { return failed_; }

  // The indexes of the calls of `entry` with exactly `detail` that succeeded.
  std::vector<int> succeeded(const std::string& entry, const std::string& detail) const {
    std::vector<int> out;
    for (int i = 0; i < static_cast<int>(calls_.size()); ++i) {
      const StubCall& c = calls_[static_cast<size_t>(i)];
      if (c.entry == entry && c.detail == detail && c.succeeded()) out.push_back(i);
    }
    return out;
  }
  int count(const std::string& entry, bool failedOnly) const {
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](const StubCall& c) {
      return c.entry == entry && (!failedOnly || !c.succeeded());
    }));
  }
  // Whether the driver connection changed between calls `from` and `to` (a
  // disconnect or a driver connect lies between them).
  bool connectionChanged(int from, int to) const {
    for (int i = from + 1; i < to; ++i) {
      const std::string& e = calls_[static_cast<size_t>(i)].entry;
      if (e == "SQLDisconnect" || e == "SQLDriverConnect") return true;
    }
    return false;
  }
  // The last call of `entry` with `detail` before `before` that succeeded; -1 when none.
  int lastSucceededBefore(const std::string& entry, const std::string& detail, int before) const {
    for (int i = before - 1; i >= 0; --i) {
      const StubCall& c = calls_[static_cast<size_t>(i)];
      if (c.entry == entry && c.detail == detail && c.succeeded()) return i;
    }
    return -1;
  }

 private:
  std::vector<StubCall> calls_;
  std::string failed_;
};

// One operation of the sweep: the rules it needs beyond the defaults, the
// operation itself (it raises what it raises), the check of a run by what it
// answered, and the calls that some run must have failed (prefixes of "entry
// detail"; one named k times must have been failed in k runs: the first
// connect and the reconnect make the same calls).
struct SweepOperation {
  const char* name;
  std::function<void(const OdbcStub&, const std::string& dbms)> script;
  std::function<void(SweepOutcome&)> run;
  std::function<void(const SweepJournal&, const SweepOutcome&, const std::string& dbms)> check;
  std::vector<std::string> mustFail;
};

constexpr const char* kStatement = "update t set a = 1";
const std::vector<std::string> kInserts = {"insert into t values(1)", "insert into t values(2)",
                                           "insert into t values(3)"};
const std::string kLongText(1500, 'x');
const std::vector<std::string> kRows = {"1|" + kLongText + "1", "2|", "3|" + kLongText + "3"};
const std::string kAutoCommitOff = "option=" + std::to_string(SQL_AUTOCOMMIT) + " value=0";
const std::string kAutoCommitOn = "option=" + std::to_string(SQL_AUTOCOMMIT) + " value=1";
const std::string kSqlModeSetUp = "set @@sql_mode = concat(@@sql_mode, ',PIPES_AS_CONCAT')";
const std::string kMySqlBackslashRule = "set @@sql_mode = replace(@@sql_mode, 'NO_BACKSLASH_ESCAPES', '')";
const std::string kPostgreSqlBackslashRule = "set standard_conforming_strings = on";

TDatabaseEngineType EngineOf(const std::string& dbms) {
  return dbms == "MariaDB" ? DBT_MySQL : DBT_PostgreSQL;
}

// A connect: answered only with the engine the driver names, every name it
// reports and (MariaDB) the engine's set-up sent on the driver connection.
const SweepOperation kConnect{
    "Connect",
    [](const OdbcStub& stub, const std::string&) {
      stub.setInfo(SQL_SERVER_NAME, "srv");
      stub.setInfo(SQL_DATABASE_NAME, "codes");
      stub.setInfo(SQL_DBMS_VER, "10.11");
      stub.setInfo(SQL_DRIVER_VER, "03.01");
    },
    [](SweepOutcome& out) {
      TODBCConnection c("codes", "dba", "sql");
      out.engine = c.DBEngineType();
      out.names = {c.DriverName(), c.ServerName(), c.DatabaseName(), c.DBMSVersion(), c.DriverVersion()};
      out.open = c.DatabaseOpen() && c.Handle() != SQL_NULL_HDBC;
      out.listed = ConnectionListSnapshot() == std::vector<TODBCConnection*>{&c};
      out.answered = true;
    },
    [](const SweepJournal& j, const SweepOutcome& out, const std::string& dbms) {
      if (!out.answered) return;
      EXPECT_EQ(out.engine, EngineOf(dbms));
      EXPECT_EQ(out.names, (std::vector<std::string>{dbms, "srv", "codes", "10.11", "03.01"}));
      EXPECT_TRUE(out.open);
      EXPECT_TRUE(out.listed);
      const std::vector<int> connects = j.succeeded("SQLDriverConnect", "DSN=codes;UID=dba;PWD=sql");
      ASSERT_FALSE(connects.empty());
      if (EngineOf(dbms) == DBT_MySQL) {
        const std::vector<int> setUp = j.succeeded("SQLExecDirect", kSqlModeSetUp);
        ASSERT_EQ(setUp.size(), 1u) << "the engine's set-up was not sent once";
        EXPECT_FALSE(j.connectionChanged(connects.back(), setUp[0]));
      }
      const std::vector<int> rule = j.succeeded(
          "SQLExecDirect", EngineOf(dbms) == DBT_MySQL ? kMySqlBackslashRule : kPostgreSqlBackslashRule);
      ASSERT_EQ(rule.size(), 1u) << "the session's rule for backslashes was not set once";
      EXPECT_FALSE(j.connectionChanged(connects.back(), rule[0]));
    },
    {"SQLAllocConnect ", "SQLSetConnectAttr attr=103", "SQLDriverConnect ", "SQLGetInfo type=17",
     "SQLGetInfo type=16", "SQLSetConnectOption option=4", "SQLExecDirect set "}};

// A cursor's open and fetch: a cursor that ended without raising gave every
// row, in order; one that raised gave only rows of the result.
const SweepOperation kCursor{
    "CursorOpenAndFetch",
    [](const OdbcStub& stub, const std::string&) {
      StubRule rule = stub.resultFor("select a, b from t order by a")
                          .column("a", SQL_INTEGER, 10)
                          .column("b", SQL_LONGVARCHAR, 0);
      for (const std::string& row : kRows) {
        const std::string b = row.substr(row.find('|') + 1);
        rule.row({row.substr(0, row.find('|')), b.empty() ? std::nullopt : std::optional<std::string>(b)});
      }
    },
    [](SweepOutcome& out) {
      TODBCConnection c("codes", "dba", "sql");
      std::unique_ptr<TODBCNewCursor> cursor(c.CreateNewCursor("select a, b from t order by a"));
      while (!cursor->Eof()) {
        out.rows.push_back(std::to_string(cursor->IntVal("a")) + "|" + cursor->StrVal("b"));
        cursor->ODBCNext();
      }
      out.answered = true;
    },
    [](const SweepJournal&, const SweepOutcome& out, const std::string&) {
      if (out.answered) {
        EXPECT_EQ(out.rows, kRows) << "a cursor ended without all its rows";
      } else {
        ASSERT_LE(out.rows.size(), kRows.size());
        EXPECT_TRUE(std::equal(out.rows.begin(), out.rows.end(), kRows.begin())) << "a row read wrong";
      }
    },
    {"SQLExecDirect select a, b from t", "SQLNumResultCols ", "SQLDescribeCol col=2", "SQLBindCol col=1",
     "SQLFetch ", "SQLGetData col=2"}};

// A statement whose first execution finds the connection lost in a way that
// tells it never reached the server (MariaDB's "gone away", an unknown
// handle): connected again, it is sent once more. It never runs twice, and
// answered, it ran once.
const SweepOperation kStatementWithReconnect{
    "StatementWithReconnect",
    [](const OdbcStub& stub, const std::string& dbms) {
      if (EngineOf(dbms) == DBT_MySQL)
        stub.failStatement(kStatement, 2006, "HY000", "MySQL server has gone away", 1).killsConnection();
      else
        stub.rule("SQLExecDirect", kStatement, ODBCSTUB_EXACT, ODBCSTUB_INVALID_HANDLE, 1);
    },
    [](SweepOutcome& out) {
      TODBCConnection c("codes", "dba", "sql");
      out.answered = c.ODBCExec(kStatement) >= 0;
    },
    [](const SweepJournal& j, const SweepOutcome& out, const std::string&) {
      const std::size_t ran = j.succeeded("SQLExecDirect", kStatement).size();
      EXPECT_LE(ran, 1u) << "the statement ran twice";
      if (out.answered) {
        EXPECT_EQ(ran, 1u) << "answered as run, but the statement never ran";
      }
    },
    {"SQLAllocConnect ", "SQLAllocConnect ", "SQLDriverConnect ", "SQLDriverConnect ", "SQLGetInfo type=17",
     "SQLGetInfo type=17", "SQLExecDirect " + std::string(kStatement),
     "SQLExecDirect " + std::string(kStatement)}};

// A statement sent after an idle time: the check before it finds the
// connection lost, which is connected again before the statement is sent.
const SweepOperation kStatementAfterIdleCheck{
    "StatementAfterIdleCheck",
    [](const OdbcStub& stub, const std::string&) {
      stub.failStatement("select 1", 2013, "08S01", "Lost connection to server", 1).killsConnection();
    },
    [](SweepOutcome& out) {
      OdbcClockShift clock;
      TODBCConnection c("codes", "dba", "sql");
      clock.advance(kConnectionCheckAfterIdle);
      out.answered = c.ODBCExec(kStatement) >= 0;
    },
    kStatementWithReconnect.check,
    {"SQLExecDirect select 1", "SQLDriverConnect ", "SQLDriverConnect ",
     "SQLExecDirect " + std::string(kStatement)}};

// No statement runs twice. Answered as committed: each statement ran once, and
// a transaction end that committed followed them on the same driver
// connection, which had auto-commit off.
void CheckCommitted(const SweepJournal& j, const SweepOutcome& out, const std::string&) {
  for (const std::string& insert : kInserts)
    EXPECT_LE(j.succeeded("SQLExecDirect", insert).size(), 1u) << insert << " ran twice";
  if (!out.answered) return;
  int first = -1, last = -1;
  for (const std::string& insert : kInserts) {
    const std::vector<int> ran = j.succeeded("SQLExecDirect", insert);
    ASSERT_EQ(ran.size(), 1u) << insert << " did not run once";
    if (first < 0) first = ran[0];
    last = ran[0];
  }
  int end = -1;
  for (int i = last + 1; i < static_cast<int>(j.calls().size()) && end < 0; ++i) {
    const StubCall& c = j.calls()[static_cast<size_t>(i)];
    if (c.succeeded() && ((c.entry == "SQLExecDirect" && c.detail == "commit") ||
                          (c.entry == "SQLEndTran" && c.detail == "type=2 completion=0")))
      end = i;
  }
  ASSERT_GE(end, 0) << "answered as committed, but nothing committed the statements";
  EXPECT_FALSE(j.connectionChanged(first, end)) << "committed on another connection";
  const int off = j.lastSucceededBefore("SQLSetConnectOption", kAutoCommitOff, first);
  ASSERT_GE(off, 0) << "the statements ran in auto-commit mode";
  EXPECT_FALSE(j.connectionChanged(off, first)) << "auto-commit was switched off on another connection";
}

// Three statements with auto-commit off, then a commit, answered as the
// catalogue engine reads it.
void RunCommit(SweepOutcome& out) {
  TODBCConnection c("codes", "dba", "sql");
  c.SetAutoCommit(false);
  for (const std::string& insert : kInserts) c.ODBCExec(insert);
  c.Commit();
  out.answered = ODBCCommitSucceeded(c);
}

// A commit through the statement "commit".
const SweepOperation kCommit{
    "Commit",
    [](const OdbcStub&, const std::string&) {},
    RunCommit,
    CheckCommitted,
    {"SQLSetConnectOption " + kAutoCommitOff, "SQLExecDirect " + kInserts[1], "SQLExecDirect commit"}};

// A commit whose statement the driver refuses (as SQL Server's does in
// auto-commit mode): it commits through the driver's transaction end.
const SweepOperation kCommitThroughTheDriver{
    "CommitThroughTheDriver",
    [](const OdbcStub& stub, const std::string&) {
      stub.failStatement("commit", 3902, "25000", "The COMMIT TRANSACTION request has no corresponding BEGIN",
                         1);
    },
    RunCommit,
    CheckCommitted,
    {"SQLExecDirect " + kInserts[2], "SQLEndTran type=2 completion=0"}};

// No insert that ran was committed: after it, on its driver connection, no
// commit, driver's commit or switch to auto-commit succeeded before a rollback
// did.
void CheckNothingCommitted(const SweepJournal& j) {
  const std::vector<StubCall>& calls = j.calls();
  for (const std::string& insert : kInserts) {
    for (const int ran : j.succeeded("SQLExecDirect", insert)) {
      for (std::size_t k = static_cast<std::size_t>(ran) + 1; k < calls.size(); ++k) {
        const StubCall& c = calls[k];
        if (c.entry == "SQLDisconnect" || c.entry == "SQLDriverConnect") break;
        if (!c.succeeded()) continue;
        if (c.entry == "SQLEndTran" && c.detail == "type=2 completion=1") break;
        const bool commits = (c.entry == "SQLExecDirect" && c.detail == "commit") ||
                             (c.entry == "SQLEndTran" && c.detail == "type=2 completion=0") ||
                             (c.entry == "SQLSetConnectOption" && c.detail == kAutoCommitOn);
        ASSERT_FALSE(commits) << insert << " was committed by " << c.entry << " " << c.detail;
      }
    }
  }
}

// Three statements in a transaction object, then its commit: answered as
// committed only when they were. (A commit whose answer was lost may have
// committed; it is reported failed.)
const SweepOperation kTransactionCommitted{
    "TransactionCommitted",
    [](const OdbcStub&, const std::string&) {},
    [](SweepOutcome& out) {
      TODBCConnection c("codes", "dba", "sql");
      TODBCTransaction transaction(c);
      for (const std::string& insert : kInserts) c.ODBCExec(insert);
      out.answered = transaction.Commit();
    },
    CheckCommitted,
    {"SQLSetConnectOption " + kAutoCommitOff, "SQLExecDirect " + kInserts[1], "SQLExecDirect commit",
     "SQLSetConnectOption " + kAutoCommitOn}};

// Three statements in a transaction object that ends without a commit: none of
// them is ever committed, also when the driver refuses the rollback.
const SweepOperation kTransactionRolledBack{
    "TransactionRolledBack",
    [](const OdbcStub&, const std::string&) {},
    [](SweepOutcome& out) {
      TODBCConnection c("codes", "dba", "sql");
      {
        TODBCTransaction transaction(c);
        for (const std::string& insert : kInserts) c.ODBCExec(insert);
      }
      out.answered = c.AutoCommit();
    },
    [](const SweepJournal& j, const SweepOutcome&, const std::string&) { CheckNothingCommitted(j); },
    {"SQLExecDirect " + kInserts[2], "SQLEndTran type=2 completion=1",
     "SQLSetConnectOption " + kAutoCommitOn}};

const SweepOperation* const kOperations[] = {&kConnect,
                                             &kCursor,
                                             &kStatementWithReconnect,
                                             &kStatementAfterIdleCheck,
                                             &kCommit,
                                             &kCommitThroughTheDriver,
                                             &kTransactionCommitted,
                                             &kTransactionRolledBack};

using SweepParam = std::tuple<const SweepOperation*, const char*, StubSweepFault>;

class OdbcCallSweepTest : public OdbcLayerTest, public ::testing::WithParamInterface<SweepParam> {
 protected:
  void SetUp() override {
    OdbcLayerTest::SetUp();
    // Bound before the sweep: the environment is the process's, not a run's.
    LoadODBC32();
    SetCursorRetrySleepForTesting([](int) {});
  }
  void TearDown() override {
    SetCursorRetrySleepForTesting(nullptr);
    OdbcLayerTest::TearDown();
  }
  OdbcStub stub_;
};

// Every call of the operation fails in turn. After each run no handle is
// left, no connection is listed, every retry question belongs to a failed
// driver connect, and the run is checked against the journal by what it
// answered; the sweep has failed the calls that matter for the operation.
TEST_P(OdbcCallSweepTest, NoFailingCallLeavesAHandleOrIsAnsweredAsSuccess) {
  const SweepOperation& op = *std::get<0>(GetParam());
  const std::string dbms = std::get<1>(GetParam());
  const StubSweepFault fault = std::get<2>(GetParam());
  std::multiset<std::string> failed;
  SweepOutcome out;
  std::unique_ptr<ScriptedAnswerer> answers;
  StubSweep options;
  options.sqlstate = fault.sqlstate;
  const int runs = SweepFailingCalls(
      stub_,
      [&] {
        stub_.reset();
        stub_.setDbmsName(dbms);
        op.script(stub_, dbms);
        out = SweepOutcome();
        // A failed driver connect asks on the main thread: it is ignored.
        answers.reset();
        answers = std::make_unique<ScriptedAnswerer>();
        for (int i = 0; i < 3; ++i) answers->expect(mrIgnore);
      },
      [&] {
        try {
          op.run(out);
        } catch (const TODBCException&) {
          out.answered = false;
        }
      },
      [&](const StubFault& f) {
        const SweepJournal journal(stub_.calls(), f);
        if (!journal.failed().empty()) failed.insert(journal.failed());
        EXPECT_TRUE(ConnectionListSnapshot().empty());
        EXPECT_TRUE(ListOfAllConnection.empty());
        EXPECT_EQ(static_cast<int>(answers->seen().size()), journal.count("SQLDriverConnect", true))
            << "a question without a failed connect, or a failed connect without one";
        op.check(journal, out, dbms);
        if (!f.fired) {
          EXPECT_TRUE(out.answered) << "the unharmed run failed";
        }
      },
      options);
  if (HasFailure()) return;
  EXPECT_GE(runs, 10);
  for (const std::string& path : op.mustFail) {
    const auto named = [&](const std::string& p) { return p == path; };
    const auto runsFailing = [&](const std::string& f) { return f.rfind(path, 0) == 0; };
    EXPECT_GE(std::count_if(failed.begin(), failed.end(), runsFailing),
              std::count_if(op.mustFail.begin(), op.mustFail.end(), named))
        << "too few runs failed " << path;
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, OdbcCallSweepTest,
                         ::testing::Combine(::testing::ValuesIn(kOperations), ::testing::ValuesIn(kEngines),
                                            ::testing::ValuesIn(kStubSweepFaults)),
                         [](const ::testing::TestParamInfo<SweepParam>& info) {
                           return std::string(std::get<0>(info.param)->name) + "_" + std::get<1>(info.param) +
                                  "_" + std::get<2>(info.param).name;
                         });

// A connect whose driver connect succeeded but whose watch cannot be attached
// fails, and its connected handle is closed before it is freed: no handle is
// left with the driver manager, which refuses to free a connected one.
class OdbcHandleOwner : public OdbcLayerTest {
 protected:
  void TearDown() override {
    SetODBCWatchAttachHookForTesting(nullptr);
    OdbcLayerTest::TearDown();
  }
  OdbcStub stub_;
};

void RaiseAtAttach() { throw std::runtime_error("no watch"); }

TEST_F(OdbcHandleOwner, AConnectedHandleIsClosedAndFreedWhenAttachingItsWatchRaises) {
  stub_.setDbmsName("PostgreSQL");
  SetODBCWatchAttachHookForTesting(&RaiseAtAttach);
  EXPECT_THROW(TODBCConnection("codes", "dba", "sql"), std::runtime_error);
  EXPECT_EQ(stub_.count("SQLDriverConnect"), 1);
  EXPECT_EQ(stub_.count("SQLDisconnect"), 1) << "the connected handle was freed without being closed";
  EXPECT_EQ(stub_.liveHandles(SQL_HANDLE_DBC), 0);
  EXPECT_TRUE(ConnectionListSnapshot().empty());
  EXPECT_TRUE(ListOfAllConnection.empty());

  // The same at the layer's own reconnect: the connection is left without a
  // driver connection and without a handle.
  SetODBCWatchAttachHookForTesting(nullptr);
  TODBCConnection c("codes", "dba", "sql");
  SetODBCWatchAttachHookForTesting(&RaiseAtAttach);
  EXPECT_THROW(c.Connect(false), std::runtime_error);
  EXPECT_EQ(stub_.liveHandles(SQL_HANDLE_DBC), 0);
  EXPECT_EQ(c.Handle(), nullptr);
  EXPECT_FALSE(c.DatabaseOpen());
}

}  // namespace
}  // namespace quarnel::test
