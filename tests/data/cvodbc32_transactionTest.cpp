// The transaction object: on the real engines it commits all or rolls back all
// and leaves the connection in auto-commit mode; through the scripted driver
// manager, a rollback the driver refuses and a connection lost inside the
// transaction.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "OdbcStubControl.h"
#include "ScriptedAnswerer.h"
#include "cvodbc32_TestFixture.h"
#include "cvodbc32_cursorTestSupport.h"
#include "cvodbc32_transaction.h"

namespace quarnel::test {
namespace {

const std::string kAutoCommitOn = "option=" + std::to_string(SQL_AUTOCOMMIT) + " value=1";

class TransactionOnEngine : public ::testing::TestWithParam<TestEngine> {};

// What ran inside is committed by Commit() and only then; the end of the
// object rolls back the rest, also when the work raised, and the connection
// commits every statement by itself again.
TEST_P(TransactionOnEngine, CommitsAllOrRollsBackAll) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  ProgramFolderScope folder;
  ScriptedAnswerer dialogs;
  TODBCConnection c(db.dsn(), db.user(), db.password());
  c.ODBCExec("create table t (n integer)");
  // The committed rows, as another session sees them.
  TODBCConnection other(db.dsn(), db.user(), db.password());
  auto rows = [&] {
    return other.ODBCString(GetParam() == TestEngine::MariaDB
                                ? "select group_concat(n order by n) from t"
                                : "select string_agg(n::text, ',' order by n) from t");
  };
  {
    TODBCTransaction transaction(c);
    EXPECT_FALSE(c.AutoCommit());
    c.ODBCExec("insert into t values (1)");
    c.ODBCExec("insert into t values (2)");
    EXPECT_EQ(rows(), "") << "seen before the commit";
    EXPECT_TRUE(transaction.Commit());
    EXPECT_EQ(rows(), "1,2");
  }
  EXPECT_TRUE(c.AutoCommit());
  c.ODBCExec("insert into t values (3)");
  EXPECT_EQ(rows(), "1,2,3") << "a statement after the transaction commits itself";
  {
    TODBCTransaction transaction(c);
    c.ODBCExec("insert into t values (4)");
  }
  EXPECT_EQ(rows(), "1,2,3");
  try {
    TODBCTransaction transaction(c);
    c.ODBCExec("insert into t values (5)");
    c.ODBCExec("insert into no_such_table values (6)");
    ADD_FAILURE() << "the statement ran";
  } catch (const TODBCException&) {
  }
  EXPECT_EQ(rows(), "1,2,3");
  {
    TODBCTransaction transaction(c);
    c.ODBCExec("insert into t values (7)");
    EXPECT_TRUE(transaction.Commit());
    c.ODBCExec("insert into t values (8)");
  }
  EXPECT_EQ(rows(), "1,2,3,7") << "work after the commit is rolled back";
  if (GetParam() == TestEngine::PostgreSQL) {
    // PostgreSQL keeps table changes in the transaction.
    {
      TODBCTransaction transaction(c);
      c.ODBCExec("create table u (n integer)");
    }
    EXPECT_FALSE(c.TableExists("u"));
  }
  EXPECT_TRUE(c.AutoCommit());
  EXPECT_TRUE(c.DatabaseOpen());
}

INSTANTIATE_TEST_SUITE_P(Engines, TransactionOnEngine,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

class ScriptedTransaction : public OdbcLayerTest {
 protected:
  void SetUp() override {
    OdbcLayerTest::SetUp();
    stub.setDbmsName("PostgreSQL");
  }
  // Whether auto-commit was switched on after `statement` ran, on the driver
  // connection that ran it.
  bool autoCommitSwitchedOnAfter(const std::string& statement) const {
    const std::vector<StubCall> calls = stub.calls();
    bool after = false;
    for (const StubCall& c : calls) {
      if (c.entry == "SQLExecDirect" && c.detail == statement) after = true;
      if (!after) continue;
      if (c.entry == "SQLDisconnect") return false;
      if (c.entry == "SQLSetConnectOption" && c.detail == kAutoCommitOn && c.succeeded()) return true;
    }
    return false;
  }
  OdbcStub stub;
};

// A rollback the driver refuses leaves the work open on the driver connection,
// where switching auto-commit on would commit it: the driver connection is
// closed instead, and the next statement runs on a new one in auto-commit mode.
TEST_F(ScriptedTransaction, ARollbackTheDriverRefusesClosesTheConnectionInsteadOfCommitting) {
  TODBCConnection c("codes", "dba", "sql");
  stub.rule("SQLEndTran", "type=2 completion=1", ODBCSTUB_EXACT, ODBCSTUB_FAIL, 1, -1, "HY000", "refused");
  {
    TODBCTransaction transaction(c);
    c.ODBCExec("insert into t values(1)");
  }
  EXPECT_EQ(stub.count("SQLDisconnect"), 1);
  EXPECT_FALSE(autoCommitSwitchedOnAfter("insert into t values(1)"));
  EXPECT_TRUE(c.AutoCommit());
  stub.clearJournal();
  EXPECT_EQ(c.ODBCExec("insert into t values(2)"), 0);
  EXPECT_EQ(stub.count("SQLDriverConnect"), 1);
  EXPECT_EQ(stub.details("SQLSetConnectOption"), std::vector<std::string>{"option=4 value=0"})
      << "the new connection was not left in auto-commit mode";
}

// A connection lost inside the transaction took its work, which the
// rollback was to discard anyway: the next transaction and the next commit of
// the connection succeed.
TEST_F(ScriptedTransaction, WorkThatWentWithALostConnectionIsNoLossForLaterCommits) {
  TODBCConnection c("codes", "dba", "sql");
  stub.failStatement("insert into t values(2)", -1, "08S01", "Communication link failure", 1)
      .killsConnection();
  ScriptedAnswerer answers;
  try {
    TODBCTransaction transaction(c);
    c.ODBCExec("insert into t values(1)");
    c.ODBCExec("insert into t values(2)");
    ADD_FAILURE() << "the lost statement raised nothing";
  } catch (const TODBCException&) {
  }
  EXPECT_TRUE(c.AutoCommit());
  EXPECT_TRUE(c.DatabaseOpen());
  {
    TODBCTransaction transaction(c);
    c.ODBCExec("insert into t values(3)");
    EXPECT_TRUE(transaction.Commit()) << c.sqlmsg();
  }
  c.ODBCExec("insert into t values(4)");
  c.Commit();
  EXPECT_FALSE(c.CommitFailed) << c.sqlmsg();
  EXPECT_TRUE(ODBCCommitSucceeded(c));
  EXPECT_TRUE(answers.seen().empty());
}

}  // namespace
}  // namespace quarnel::test
