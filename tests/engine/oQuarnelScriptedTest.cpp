// The engine's statements on the engines this machine cannot run (SQL Anywhere,
// Oracle, SQL Server), compared byte for byte through the scripted driver
// manager's journal, and driver answers a real driver cannot be made to give.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "OdbcStubControl.h"

namespace quarnel::enginetest {
namespace {

using test::OdbcStub;

constexpr int kNewYear = 2021;

const std::vector<std::pair<std::string, std::string>> kSmallArchive = {
    {"update_2021.sql", "insert into version (nr) values (39);\r\ncommit;\r\n"},
    {"new_version_2021.sql",
     "insert into version (nr, name, fkatalog, jahr) values (1, 'ICD 10', 1, 2003);\r\n"
     "insert into version (nr, name, fkatalog, jahr) values (2, 'OP 301 2.0', 2, 2003);\r\n"},
    {"new_codes_2021.sql",
     "insert into codes (code, name, fversion, fversionbis) values ('A00', 'Cholera', 1, 39);\r\n"
     "insert into codes (code, name, fversion, fversionbis) values ('A01', 'Typhus', 1, 39);\r\n"},
};

class ScriptedEngineTest : public ::testing::Test {
 protected:
  ScriptedEngineTest() : archive(kSmallArchive) {
    stub.resultFor("select count(*) from syssubscription").column("count(*)", SQL_INTEGER, 10).row({"0"});
  }
  // Connects to the scripted database of the given DBMS name and empties the journal.
  void connect(TQuarnel& q, const std::string& dbms) {
    stub.setDbmsName(dbms);
    q.initDB("codes", "dba", "pw");
    rec.attach(q);
    q.initYearList();
    ASSERT_TRUE(q.isConnection());
    stub.clearJournal();
  }
  // Statements sent since the journal was emptied, without the queries.
  std::vector<std::string> changes() const {
    std::vector<std::string> out;
    for (const std::string& s : stub.statements()) {
      std::string head = s.substr(0, 7);
      for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (head != "select " && head != "show in") out.push_back(s);
    }
    return out;
  }
  void result(const std::string& query, const std::string& value) {
    stub.resultFor(query).column("x", SQL_INTEGER, 10).row({value});
  }

  ProgramFolderScope folder;
  OdbcStub stub;
  InjectedArchive archive;
  Recorder rec;
};

struct EngineDdl {
  const char* dbms;
  const char* tableExists;  // the engine's catalogue query of TableExists("version"), or "" for a trial query
  std::vector<std::string> create;
};

TEST_F(ScriptedEngineTest, CreateAndFillSendsEachEnginesStatementsInOrder) {
  const std::vector<EngineDdl> engines = {
      {"SQL Anywhere",
       "select Count(table_id) from systable where upper(table_name) = 'VERSION'",
       {"CREATE TABLE codes (nr INTEGER NOT NULL DEFAULT autoincrement,Code varchar(32) DEFAULT NULL,"
        "Name varchar(1024) DEFAULT NULL,Bemerkung varchar(256) DEFAULT NULL,fVersion integer DEFAULT NULL,"
        "fVersionbis integer DEFAULT NULL,PRIMARY KEY (nr) WITH HASH SIZE 10)",
        "CREATE TABLE katalog (nr INTEGER NOT NULL DEFAULT autoincrement,Name varchar(128) DEFAULT NULL,"
        "PRIMARY KEY (nr) WITH HASH SIZE 10)",
        "CREATE TABLE version (nr integer NOT NULL,Name varchar(128) DEFAULT NULL,fKatalog integer DEFAULT "
        "NULL,"
        "jahr integer DEFAULT NULL,PRIMARY KEY (nr) WITH HASH SIZE 10)"}},
      {"Oracle",
       "",
       {"CREATE TABLE codes (nr INTEGER NOT NULL,Code varchar(32) DEFAULT NULL,"
        "Name varchar(1024) DEFAULT NULL,Bemerkung varchar(256) DEFAULT NULL,fVersion integer DEFAULT NULL,"
        "fVersionbis integer DEFAULT NULL,PRIMARY KEY (nr))",
        "CREATE TABLE katalog (nr INTEGER NOT NULL,Name varchar(128) DEFAULT NULL,PRIMARY KEY (nr))",
        "CREATE TABLE version (nr integer NOT NULL,Name varchar(128) DEFAULT NULL,fKatalog integer DEFAULT "
        "NULL,"
        "jahr integer DEFAULT NULL,PRIMARY KEY (nr))"}},
      {"Microsoft SQL Server",
       "Select count(*) from information_schema.tables where upper(table_name) = 'VERSION'",
       {"CREATE TABLE codes (nr INTEGER IDENTITY(1,1) PRIMARY KEY CLUSTERED,Code varchar(32) DEFAULT NULL,"
        "Name varchar(1024) DEFAULT NULL,Bemerkung varchar(256) DEFAULT NULL,fVersion integer DEFAULT NULL,"
        "fVersionbis integer DEFAULT NULL)",
        "CREATE TABLE katalog (nr INTEGER IDENTITY(1,1) PRIMARY KEY CLUSTERED,Name varchar(128) DEFAULT "
        "NULL)",
        "CREATE TABLE version (nr integer NOT NULL,Name varchar(128) DEFAULT NULL,fKatalog integer DEFAULT "
        "NULL,"
        "jahr integer DEFAULT NULL,PRIMARY KEY (nr))"}},
  };
  for (const EngineDdl& e : engines) {
    SCOPED_TRACE(e.dbms);
    stub.reset();
    stub.resultFor("select count(*) from syssubscription").column("count(*)", SQL_INTEGER, 10).row({"0"});
    // The three tables exist; the edition table is found; codes holds rows.
    for (const char* t : {"codes", "version", "katalog"})
      stub.resultFor(std::string("SELECT * FROM ") + t).column("nr", SQL_INTEGER, 10);
    if (*e.tableExists) result(e.tableExists, "1");
    result("select count(*) from codes", "0");
    TQuarnel q;
    connect(q, e.dbms);
    ASSERT_TRUE(q.doCreateAndFill());
    const std::vector<std::string> expected = {
        "DROP TABLE codes",
        "DROP TABLE version",
        "DROP TABLE katalog",
        e.create[0],
        "CREATE INDEX Codes_01 ON codes (Code)",
        "CREATE INDEX Codes_02 ON codes (fVersion, Code)",
        "commit",
        e.create[1],
        "INSERT INTO katalog (Name) VALUES('ICD 10')",
        "INSERT INTO katalog (Name) VALUES('OP 301'); ",
        "INSERT INTO katalog (Name) VALUES('Postleitzahl'); ",
        "INSERT INTO katalog (Name) VALUES('AVB-Listel'); ",
        "INSERT INTO katalog (Name) VALUES('NA ZEK-Liste'); ",
        "commit",
        e.create[2],
        "CREATE INDEX version_01 ON version (fKatalog)",
        "commit",
        // edition refill
        "commit",
        "truncate table codes",
        "truncate table version",
        "commit",
        "insert into version (nr, name, fkatalog, jahr) values (1, 'ICD 10', 1, 2003)",
        "insert into version (nr, name, fkatalog, jahr) values (2, 'OP 301 2.0', 2, 2003)",
        "commit",
        // code refill (the table is empty: no truncate)
        "insert into codes (code, name, fversion, fversionbis) values ('A00', 'Cholera', 1, 39)",
        "insert into codes (code, name, fversion, fversionbis) values ('A01', 'Typhus', 1, 39)",
        "commit",
    };
    EXPECT_EQ(changes(), expected);
    EXPECT_TRUE(rec.errors.empty());
  }
}

TEST_F(ScriptedEngineTest, FailedCreateStatementEndsCreateAndFillSilently) {
  stub.failStatement("CREATE INDEX Codes_02 ON codes (fVersion, Code)", -110, "42S11", "Index exists");
  TQuarnel q;
  connect(q, "SQL Anywhere");
  EXPECT_FALSE(q.doCreateAndFill());
  EXPECT_TRUE(rec.errors.empty());
  const std::vector<std::string> sent = changes();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.back(), "CREATE INDEX Codes_02 ON codes (fVersion, Code)");
}

TEST_F(ScriptedEngineTest, TableThatCannotBeDroppedStopsCreateAndFill) {
  stub.resultFor("SELECT * FROM codes").column("nr", SQL_INTEGER, 10);
  stub.failStatement("DROP TABLE codes", -214, "42000", "Table in use");
  TQuarnel q;
  connect(q, "Oracle");
  EXPECT_FALSE(q.doCreateAndFill());
  EXPECT_EQ(changes(), std::vector<std::string>{"DROP TABLE codes"});
}

TEST_F(ScriptedEngineTest, ColumnAddedWithInformationCountsAsAdded) {
  stub.failStatement("SELECT jahr FROM version", -143, "42S22", "Column not found");
  stub.failStatement("SELECT fVersionbis FROM codes", -143, "42S22", "Column not found");
  stub.rule("SQLExecDirect", "ALTER TABLE version ADD jahr integer", ODBCSTUB_EXACT, ODBCSTUB_INFO, -1, 0,
            "01000", "General warning");
  result("select Count(table_id) from systable where upper(table_name) = 'VERSION'", "1");
  result("select count(*) from codes", "0");
  TQuarnel q;
  connect(q, "SQL Anywhere");
  std::string errText;
  EXPECT_EQ(q.doTableReorg(errText), rOK);
  EXPECT_EQ(errText, "");
  EXPECT_EQ(q.Data.Version, "??? bis 2021");
  const std::vector<std::string> sent = changes();
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(sent[0], "ALTER TABLE version ADD jahr integer");
  EXPECT_EQ(sent[1], "ALTER TABLE codes ADD fVersionbis integer");
  EXPECT_EQ(sent[2], "commit");
  EXPECT_EQ(sent[3], "commit");
  EXPECT_EQ(sent[4], "truncate table codes");
}

TEST_F(ScriptedEngineTest, ColumnThatCannotBeAddedIsNamed) {
  stub.failStatement("SELECT fVersionbis FROM codes", -143, "42S22", "Column not found");
  stub.failStatement("ALTER TABLE codes ADD fVersionbis integer", -1, "42000", "Permission denied");
  TQuarnel q;
  connect(q, "SQL Anywhere");
  std::string errText;
  EXPECT_EQ(q.doTableReorg(errText), rColVersion);
  EXPECT_EQ(errText, "Fehler bei: \"codes\".\"fVersionbis\" !");
  EXPECT_EQ(changes(), std::vector<std::string>{"ALTER TABLE codes ADD fVersionbis integer"});
}

TEST_F(ScriptedEngineTest, BatchBlockFailingAtACommitLineIsDroppedAndItsYearLeft) {
  const std::string block =
      "update codes set fVersionBis = 39 where code = 'A00';\r\n"
      "insert into codes (code) values ('B01');\r\n";
  InjectedArchive years({{"update_2020.sql", "insert into version (nr) values (37);\r\ncommit;\r\n" + block +
                                                 "commit;\r\nupdate codes set x = 1;\r\ncommit;\r\n"},
                         {"update_2021.sql", "insert into version (nr) values (39);\r\ncommit;\r\n"}});
  stub.failStatement(block, -193, "23000", "Primary key not unique");
  TQuarnel q;
  connect(q, "SQL Anywhere");
  q.setMultyRun(true);
  EXPECT_FALSE(q.doUpdate(2020));
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0], std::make_pair(cuErrorSQL, std::string("Jahr=2020, zeile=4")));
  const std::vector<std::string> expected = {"insert into version (nr) values (37);\r\n",
                                             "commit",
                                             block,     // sent once, never again
                                             "commit",  // end of 2020
                                             "insert into version (nr) values (39);\r\n",
                                             "commit",
                                             "commit"};
  EXPECT_EQ(changes(), expected);
}

TEST_F(ScriptedEngineTest, StatementModeCommitsAtCommitLinesAndEveryTenThousandStatements) {
  std::string script = "insert into version (nr) values (37);\r\ncommit;\r\n";
  for (int i = 0; i < 10005; ++i) script += "update codes set x = " + std::to_string(i) + ";\r\n";
  script += "COMMIT\r\n";
  InjectedArchive years({{"update_2020.sql", script}, {"update_2021.sql", "commit;\r\n"}});
  TQuarnel q;
  connect(q, "SQL Anywhere");
  ASSERT_TRUE(q.doUpdate(2020));
  std::vector<size_t> commits;
  const std::vector<std::string> sent = changes();
  for (size_t i = 0; i < sent.size(); ++i)
    if (sent[i] == "commit") commits.push_back(i);
  // At the first commit line; after the update that makes the count since
  // that commit exceed 10,000; at the final commit line and at the end of 2020;
  // at the commit line and the end of 2021.
  const std::vector<size_t> expected = {
      1, 2 + 10002, 2 + 10005 + 1, 2 + 10005 + 2, 2 + 10005 + 3, 2 + 10005 + 4};
  EXPECT_EQ(commits, expected);
  EXPECT_EQ(sent[2 + 10001], "update codes set x = 10001");
}

}  // namespace
}  // namespace quarnel::enginetest
