// The diagnostic texts after a failed statement: the connection dump, the SQL
// Anywhere server report after the multi-user error -210, and the tab table of a
// query.
#include <memory>

#include "OdbcStubControl.h"
#include "ScriptedAnswerer.h"
#include "cvodbc32_TestFixture.h"
#include "cvodbc32_cursor.h"

namespace quarnel::test {
namespace {

class DumpTest : public OdbcLayerTest {
 protected:
  DumpTest() {
    stub.resultFor("select count(*) from syssubscription").column("count(*)", SQL_INTEGER, 10).row({"0"});
    stub.failStatement("bad", -141, "42W33", "no table");
  }
  // The layer's start-up with the dump switch as given.
  void StartLayer(bool dump) {
    writeSwitchFile(std::string("[Optionen]\r\nConnectionDumpOnException=") + (dump ? "1" : "0") + "\r\n");
    cvodbc32_Initialize();
  }
  OdbcStub stub;
};

TEST_F(DumpTest, TheDumpFollowsEveryLoggedFailureOnlyWithTheSwitchOn) {
  stub.resultFor("select a from t").column("a", SQL_INTEGER, 10).row({"1"});
  stub.resultFor("select b from u").column("b", SQL_INTEGER, 10).row({"2"});
  TODBCConnection first("codes", "kova_user", "pw-secret");
  TODBCConnection second("other", "u2", "pw-two");
  std::unique_ptr<TODBCNewCursor> a(first.CreateNewCursor("select a from t"));
  std::unique_ptr<TODBCNewCursor> b(first.CreateNewCursor("select b from u"));

  StartLayer(false);
  EXPECT_THROW(first.ODBCExec("bad"), EodbcSyntaxExc);
  EXPECT_EQ(LogTexts(errorLog()), std::vector<std::string>{"DSN:\"codes\" -141 'no table [42W33] bad'"});

  StartLayer(true);
  EXPECT_THROW(second.ODBCExec("bad"), EodbcSyntaxExc);
  const std::string dump = std::string(60, '=') +
                           "\r\nConnection-Dump Start\r\n"
                           "\r\nConnection-Name:codes, Benutzer:kova_user\r\n"
                           "Cursor #1, Stm:select a from t\r\n"
                           "Cursor #2, Stm:select b from u\r\n"
                           "\r\nConnection-Name:other, Benutzer:u2\r\n"
                           "\r\nConnection-Dump Ende\r\n";
  EXPECT_EQ(MakeConnectionDump(), dump);
  const std::string log = errorLog();
  const std::string errorLine = "DSN:\"other\" -141 'no table [42W33] bad'\r\n";
  // The dump is the entry right after the error line (a time stamp of 21 characters and a TAB before it).
  const std::size_t entry = log.size() - dump.size() - 2 - 22;
  ASSERT_GT(entry, errorLine.size()) << log;
  EXPECT_EQ(log.substr(entry - errorLine.size(), errorLine.size()), errorLine);
  EXPECT_EQ(log.substr(entry + 21), "\t" + dump + "\r\n");
  EXPECT_EQ(log.find("pw-secret"), std::string::npos) << "the password reached the log";
  EXPECT_EQ(log.find("pw-two"), std::string::npos) << "the password reached the log";
}

// The report of the server's connections on SQL Anywhere after the error -210.
void ScriptServerReport(const OdbcStub& stub) {
  stub.resultFor("select connection_property('number')").column("n", SQL_VARCHAR).row({"17"});
  stub.resultFor("select connection_property('appinfo')").column("i", SQL_VARCHAR).row({"HOST=pc1;EXE=q"});
  stub.resultFor("sa_conn_info")
      .column("Number", SQL_INTEGER, 10)
      .column("Name", SQL_VARCHAR)
      .row({"17", "report"})
      .row({"3", "main"});
  stub.resultFor("sa_locks").column("conn_id", SQL_INTEGER, 10).column("table_name", SQL_VARCHAR);
  stub.resultFor("sa_conn_activity")
      .column("Number", SQL_INTEGER, 10)
      .column("LastStatement", SQL_VARCHAR)
      .row({"3", "update t set a=1"});
}

TEST_F(DumpTest, MultiUserErrorOnSqlAnywhereAddsTheServerReport) {
  stub.setDbmsName("SQL Anywhere");
  ScriptServerReport(stub);
  stub.failStatement("update t set a=1", -210, "42W18", "row locked");
  StartLayer(false);
  TODBCConnection c("codes", "dba", "sql");
  stub.clearJournal();
  EXPECT_THROW(c.ODBCExec("update t set a=1"), EodbcMultiUserExc);
  EXPECT_EQ(stub.count("SQLDriverConnect"), 1) << "one second connection";
  EXPECT_EQ(stub.details("SQLDriverConnect"), std::vector<std::string>{"DSN=codes;UID=dba;PWD=sql"});
  EXPECT_EQ(stub.liveHandles(SQL_HANDLE_DBC), 1) << "the second connection is closed";
  const std::string report =
      std::string(80, '=') +
      "\r\nAlle aktuellen Verbindungs-Informationen der Datenbank auf dem SQL-Anywhere-Server\r\n"
      "\r\nMeine Verbindungs-ID     =17\r\n"
      "Meine Verbindungs-Details=HOST=pc1;EXE=q\r\n\r\n"
      "Alle offenen Verbindungen:\r\nNumber\tName\r\n17\treport\r\n3\tmain\r\n\r\n"
      "Alle aktiven Sperren/LOCKs:\r\nconn_id\ttable_name\r\n\r\n"
      "Die letzten SQL-Statements jeder Verbindung:\r\nNumber\tLastStatement\r\n3\tupdate t "
      "set a=1\r\n\r\n";
  const std::string log = errorLog();
  const std::string error = "DSN:\"codes\" -210 'row locked [42W18] update t set a=1'\r\n";
  const std::size_t first = log.find(error);
  ASSERT_NE(first, std::string::npos) << log;
  const std::size_t at = log.find("\t" + report + "\r\n", first);
  ASSERT_NE(at, std::string::npos) << log;
  // The usual error line follows the report.
  EXPECT_NE(log.find(error, at), std::string::npos);
}

TEST_F(DumpTest, TheServerReportIsForSqlAnywhereOnlyAndNeverNested) {
  {
    SCOPED_TRACE("MySQL");
    stub.setDbmsName("MySQL");
    ScriptServerReport(stub);
    stub.failStatement("update t set a=2", -210, "HY000", "locked");
    StartLayer(false);
    TODBCConnection c("codes", "dba", "sql");
    stub.clearJournal();
    EXPECT_THROW(c.ODBCExec("update t set a=2"), EodbcMultiUserExc);
    EXPECT_EQ(stub.count("SQLDriverConnect"), 0);
    EXPECT_EQ(errorLog().find("Alle aktuellen"), std::string::npos);
  }
  {
    SCOPED_TRACE("the report's own connection meets -210 too");
    stub.reset();
    stub.setDbmsName("SQL Anywhere");
    stub.resultFor("select count(*) from syssubscription").column("count(*)", SQL_INTEGER, 10).row({"0"});
    stub.failStatement("select connection_property('number')", -210, "42W18", "locked");
    stub.failStatement("update t set a=1", -210, "42W18", "row locked");
    TODBCConnection c("codes", "dba", "sql");
    stub.clearJournal();
    EXPECT_THROW(c.ODBCExec("update t set a=1"), EodbcMultiUserExc);
    EXPECT_EQ(stub.count("SQLDriverConnect"), 1) << "a report started no further report";
    EXPECT_EQ(stub.liveHandles(SQL_HANDLE_DBC), 1);
    EXPECT_EQ(errorLog().find("Alle aktuellen"), std::string::npos)
        << "nothing of a failed report is written";
  }
}

TEST_F(DumpTest, TabTableOfAQuery) {
  stub.resultFor("select nr, Name from t")
      .column("nr", SQL_INTEGER, 10)
      .column("Name", SQL_VARCHAR)
      .row({"1", "Anna"})
      .row({"2", std::nullopt});
  stub.resultFor("select nr, Name from u").column("nr", SQL_INTEGER, 10).column("Name", SQL_VARCHAR);
  stub.failStatement("select x from missing", -141, "42W33", "no table");
  TODBCConnection c("codes", "dba", "sql");
  EXPECT_EQ(c.ODBCStringsAllColumns("select nr, Name from t"), "nr\tName\r\n1\tAnna\r\n2\t\r\n");
  EXPECT_EQ(c.ODBCStringsAllColumns("select nr, Name from u"), "nr\tName\r\n");
  EXPECT_THROW(c.ODBCStringsAllColumns("select x from missing"), EodbcOtherExc);
  EXPECT_TRUE(c.ListOfAllCursor.empty());
}

}  // namespace
}  // namespace quarnel::test
