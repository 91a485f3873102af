// Rebuild, structure repair, create-and-fill and the state check on real
// databases with a small full data set built in the test.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "EngineTestSupport.h"
#include "cvodbc32_timeout.h"

namespace quarnel::enginetest {
namespace {

constexpr int kNewYear = 2021;
constexpr int kCodeRows = 2500;
const int kEditionRows = 2 * (kNewYear - 2002) + 4;

std::string FullCodes(int rows, int failAt = -1) {
  std::string s;
  for (int i = 0; i < rows; ++i) {
    if (i == failAt) {
      s += "insert into no_such_table (x) values (1);\r\n";
      continue;
    }
    s += "insert into codes (code, name, fversion, fversionbis) values ('C" + std::to_string(i) +
         "', 'Ein Code mit einem l\xE4ngeren Namen, damit Bl\xF6"
         "cke entstehen', 1, " +
         std::to_string(IcdEdition(kNewYear)) + ");\r\n";
  }
  return s;
}

std::string FullEditions(int failAtLine = -1) {
  std::string rows = EditionRows(kNewYear);
  std::string s;
  size_t pos = 0;
  int line = 1;
  while (pos < rows.size()) {
    size_t end = rows.find('\n', pos);
    std::string l = rows.substr(pos, end - pos);
    s += (line == failAtLine ? std::string("insert into version (nr) values (NULL, NULL);") : l) + "\r\n";
    pos = end + 1;
    ++line;
  }
  return s;
}

// A script archive of the members; with `damageCodes` a byte in the middle of
// the stored data of "new_codes_2021.sql", the last member, is changed (its
// data ends where the central directory begins), so reading it fails its check.
std::string ArchiveOf(const std::vector<std::pair<std::string, std::string>>& members, bool damageCodes) {
  ZipWriter w;
  w.add("sql/", "");
  for (const auto& [name, text] : members) w.add("sql/" + name, text);
  std::string zip = w.finish();
  if (damageCodes) {
    const size_t from = zip.find("sql/new_codes_2021.sql");
    const size_t to = zip.find(std::string("PK\x01\x02", 4), from);
    if (from == std::string::npos || to == std::string::npos)
      throw std::logic_error("no codes member to damage");
    zip[(from + to) / 2] = static_cast<char>(zip[(from + to) / 2] ^ 0x55);
  }
  return zip;
}

class RebuildTest : public ::testing::TestWithParam<TestEngine> {
 protected:
  void archive(const std::string& editions = FullEditions(),
               const std::string& codes = FullCodes(kCodeRows)) {
    archive_ = std::make_unique<InjectedArchive>(
        std::vector<std::pair<std::string, std::string>>{{"update_2020.sql", JoinLines(YearLines(2020, 1))},
                                                         {"update_2021.sql", JoinLines(YearLines(2021, 1))},
                                                         {"new_version_2021.sql", editions},
                                                         {"new_codes_2021.sql", codes}});
  }
  void connect(TQuarnel& q, const TestDatabase& db) {
    q.initDB(db.dsn(), db.user(), db.password());
    rec.attach(q);
    q.initYearList();
    ASSERT_TRUE(q.isConnection());
    q.isTableVersion();
  }
  void expectComplete(TQuarnel& q) {
    EXPECT_EQ(Count(q, "select count(*) from " + std::string(q.DB_k_Version() ? "kversion" : "version")),
              kEditionRows);
    EXPECT_EQ(Count(q, "select count(*) from codes"), kCodeRows);
    EXPECT_EQ(q.doNewCheck(-1), rOK);
  }
  ProgramFolderScope folder;
  Recorder rec;
  std::unique_ptr<InjectedArchive> archive_;
};

TEST_P(RebuildTest, StateCheckTable) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  archive();
  struct Case {
    const char* state;
    TableShape shape;
    std::string rows;
    int dbYear;
    TResult expected;
  };
  const std::string all = EditionRows(kNewYear) + FullCodes(kCodeRows);
  const std::vector<Case> cases = {
      {"no year column", {.jahr = false}, "", 2021, rColVersion},
      {"no year column, full check", {.jahr = false}, "", -1, rColVersion},
      {"no valid-until column", {.fVersionbis = false}, "", 2021, rColCodes},
      {"complete", {}, all, 2021, rOK},
      {"complete, full check", {}, all, -1, rOK},
      {"complete, kversion",
       {.kversion = true},
       EditionRows(kNewYear, "kversion") + FullCodes(kCodeRows),
       -1,
       rOK},
      {"two editions short of the year", {}, EditionRows(kNewYear - 1), 2021, rVersion},
      {"editions short of the full data", {}, EditionRows(kNewYear - 1) + FullCodes(kCodeRows), -1, rVersion},
      {"codes short of the full data", {}, EditionRows(kNewYear) + FullCodes(kCodeRows - 1), -1, rCodes},
      {"no year read", {}, "", 1899, rOK},
      {"empty tables, year 0", {}, "", 0, rOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    db.clientExec(
        "DROP TABLE IF EXISTS codes;\nDROP TABLE IF EXISTS version;\nDROP TABLE IF EXISTS kversion;\n");
    db.clientExec(CatalogTablesSql(db.engine(), c.shape));
    if (!c.rows.empty()) ClientRun(db, c.rows);
    TQuarnel q;
    connect(q, db);
    EXPECT_EQ(q.doNewCheck(c.dbYear), c.expected);
  }
}

// Every answer of the check leads to an action that needs the archive's full
// data set: without it, or with a member that cannot be read, the check has
// no answer. It names the member and raises, whatever the tables hold and for
// any year: an empty code table is never taken as complete, and no repair is
// asked for.
TEST_P(RebuildTest, TheCheckHasNoAnswerWithoutTheFullDataSet) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  const std::pair<std::string, std::string> year = {"update_2021.sql", JoinLines(YearLines(2021, 1))};
  const std::pair<std::string, std::string> editions = {"new_version_2021.sql", FullEditions()};
  const std::pair<std::string, std::string> codes = {"new_codes_2021.sql", FullCodes(kCodeRows)};
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> members;
    bool damageCodes;
    std::string member;
  } archives[] = {
      // Without the editions member the archive lists no full data set: the
      // member named is the newest update year's, the one that is missing.
      {"no full data set", {year}, false, "new_version_2021.sql"},
      {"editions missing", {year, codes}, false, "new_version_2021.sql"},
      {"codes missing", {year, editions}, false, "new_codes_2021.sql"},
      {"codes damaged", {year, editions, codes}, true, "new_codes_2021.sql"},
  };
  const struct {
    const char* what;
    TableShape shape;
    std::string rows;
  } states[] = {
      {"editions complete, no codes", {}, EditionRows(kNewYear)},
      {"no year column", {.jahr = false}, ""},
  };
  for (const auto& state : states) {
    db.clientExec("DROP TABLE IF EXISTS codes;\nDROP TABLE IF EXISTS version;\n");
    db.clientExec(CatalogTablesSql(db.engine(), state.shape));
    if (!state.rows.empty()) ClientRun(db, state.rows);
    for (const auto& a : archives) {
      SetResourceOverride(kScriptArchiveResource, ArchiveOf(a.members, a.damageCodes));
      TQuarnel q;
      connect(q, db);
      for (int dbYear : {kNewYear, -1}) {
        SCOPED_TRACE(std::string(state.what) + ", " + a.what + ", year " + std::to_string(dbYear));
        rec.errors.clear();
        EXPECT_THROW(q.doNewCheck(dbYear), EScriptArchive);
        const std::vector<std::pair<TEnumQuarnel, std::string>> expected = {{cuErrorFile, a.member}};
        EXPECT_EQ(rec.errors, expected);
      }
      ClearResourceOverride(kScriptArchiveResource);
    }
  }
}

// The refills empty the tables with truncate table, which SQLite lacks (see
// RebuildSqlite).
class RefillTest : public RebuildTest {};

TEST_P(RefillTest, RebuildFromEachState) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  archive();
  db.clientExec(CatalogTablesSql(db.engine()));

  {  // editions and codes missing
    ClientRun(db, EditionRows(kNewYear - 3) + FullCodes(100));
    TQuarnel q;
    connect(q, db);
    ASSERT_EQ(q.doNewCheck(-1), rVersion);
    EXPECT_TRUE(q.doNewCreate(rVersion));
    EXPECT_TRUE(rec.errors.empty());
    EXPECT_EQ(q.Data.Version, "??? bis 2021");
    expectComplete(q);
    // Code refill progress: every 1,000 lines, from the first.
    std::vector<std::pair<int64_t, int64_t>> expected = {
        {1, kCodeRows}, {1001, kCodeRows}, {2001, kCodeRows}};
    EXPECT_EQ(rec.progress, expected);
  }
  {  // codes missing
    db.clientExec("DELETE FROM codes WHERE nr > 2000;\n");
    TQuarnel q;
    connect(q, db);
    ASSERT_EQ(q.doNewCheck(-1), rCodes);
    EXPECT_TRUE(q.doNewCreate(rCodes));
    expectComplete(q);
  }
  {  // complete: nothing to do, the version text still grows
    TQuarnel q;
    connect(q, db);
    q.Data.Version = "2021";
    EXPECT_TRUE(q.doNewCreate(rOK));
    EXPECT_EQ(q.Data.Version, "2021 bis 2021");
    EXPECT_FALSE(q.doNewCreate(rColVersion));
    EXPECT_FALSE(q.doNewCreate(rColCodes));
    EXPECT_EQ(q.Data.Version, "2021 bis 2021");
  }
}

// A rebuild needs the full data set: a member that is missing or cannot be
// read is named, the answer is false, and nothing is emptied.
TEST_P(RefillTest, MissingOrUnreadableFullDataChangesNothing) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  db.clientExec(CatalogTablesSql(db.engine()));
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> members;
    std::vector<std::pair<TEnumQuarnel, std::string>> rebuildBoth, rebuildCodes, repair, create;
  };
  const std::pair<std::string, std::string> year = {"update_2021.sql", JoinLines(YearLines(2021, 1))};
  const std::pair<std::string, std::string> editions = {"new_version_2021.sql", FullEditions()};
  const std::pair<std::string, std::string> codes = {"new_codes_2021.sql", FullCodes(kCodeRows)};
  const std::vector<Case> cases = {
      // Without a full-data member the members named are the newest update
      // year's, the ones that are missing.
      {"no full data set",
       {year},
       {{cuErrorFile, "new_version_2021.sql"}},
       {{cuErrorFile, "new_codes_2021.sql"}},
       {{cuErrorFile, "new_version_2021.sql"}},
       {{cuErrorFile, "new_version_2021.sql"}}},
      {"codes missing",
       {year, editions},
       {{cuErrorFile, "new_codes_2021.sql"}},
       {{cuErrorFile, "new_codes_2021.sql"}},
       {{cuErrorFile, "new_codes_2021.sql"}},
       {{cuErrorFile, "new_codes_2021.sql"}}},
      {"codes damaged",
       {year, editions, codes},
       {{cuErrorFile, "new_codes_2021.sql"}},
       {{cuErrorFile, "new_codes_2021.sql"}},
       {{cuErrorFile, "new_codes_2021.sql"}},
       {{cuErrorFile, "new_codes_2021.sql"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    db.clientExec("DELETE FROM codes;\nDELETE FROM version;\n");
    ClientRun(db, EditionRows(kNewYear - 1) + FullCodes(3));
    SetResourceOverride(kScriptArchiveResource, ArchiveOf(c.members, std::string(c.what) == "codes damaged"));
    TQuarnel q;
    connect(q, db);
    rec.errors.clear();
    EXPECT_FALSE(q.doNewCreate(rVersion));
    EXPECT_EQ(rec.errors, c.rebuildBoth);
    rec.errors.clear();
    EXPECT_FALSE(q.doNewCreate(rCodes));
    EXPECT_EQ(rec.errors, c.rebuildCodes);
    rec.errors.clear();
    std::string errText;
    EXPECT_EQ(q.doTableReorg(errText), rVersion);
    EXPECT_EQ(rec.errors, c.repair);
    rec.errors.clear();
    EXPECT_FALSE(q.doCreateAndFill());
    EXPECT_EQ(rec.errors, c.create);
    EXPECT_EQ(q.Data.Version, "???");
    EXPECT_EQ(Count(q, "select count(*) from version"), kEditionRows - 2);
    EXPECT_EQ(Count(q, "select count(*) from codes"), 3);
    ClearResourceOverride(kScriptArchiveResource);
  }
}

TEST_P(RefillTest, FailedEditionInsertStillRefillsTheCodes) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  archive(FullEditions(5));
  db.clientExec(CatalogTablesSql(db.engine()));
  ClientRun(db, EditionRows(kNewYear - 1) + FullCodes(kCodeRows));
  TQuarnel q;
  connect(q, db);
  EXPECT_FALSE(q.doNewCreate(rVersion));
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0],
            std::make_pair(cuErrorReOrg, std::string("Tabelle: \"version\" SQL Insert Zeile=5")));
  EXPECT_EQ(Count(q, "select count(*) from version"), kEditionRows - 1);
  EXPECT_EQ(Count(q, "select count(*) from codes"), kCodeRows);
  EXPECT_EQ(q.Data.Version, "???");
}

TEST_P(RefillTest, FailedCodeInsertIsReportedAndTheRefillGoesOn) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  archive(FullEditions(), FullCodes(kCodeRows, 1234));
  db.clientExec(CatalogTablesSql(db.engine()));
  ClientRun(db, EditionRows(kNewYear) + FullCodes(10));
  TQuarnel q;
  connect(q, db);
  EXPECT_FALSE(q.doNewCreate(rCodes));
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0], std::make_pair(cuErrorReOrg, std::string("Tabelle: \"codes\" Zeile=1235")));
  EXPECT_EQ(Count(q, "select count(*) from codes"), kCodeRows - 1);
}

// The emptying of the code table is answered in the very moment its time-out
// ends the call (the answer hook moves the deadline there): the emptying stands
// and has committed itself, the commit after it is done on a new connection,
// and the rebuild fills the table again, with no message.
std::atomic<bool> g_ExpireTheEmptying{false};
std::atomic<int> g_Expired{0};
void ExpireAtTheEmptying(TODBCConnection& c, TODBCSocketWatch& watch) {
  if (c.sqllastStm().rfind("truncate table codes", 0) == 0 && g_ExpireTheEmptying.exchange(false) &&
      watch.ExpireNowForTesting())
    ++g_Expired;
}

TEST_P(RefillTest, AnEmptyingAnsweredAtItsDeadlineIsFollowedByTheRefill) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  archive();
  db.clientExec(CatalogTablesSql(db.engine()));
  struct HookScope {
    HookScope() { SetODBCAnswerHookForTesting(&ExpireAtTheEmptying); }
    ~HookScope() { SetODBCAnswerHookForTesting(nullptr); }
  } hook;
  for (const TResult rebuild : {rCodes, rVersion}) {
    SCOPED_TRACE(rebuild == rCodes ? "codes" : "editions and codes");
    db.clientExec("DELETE FROM codes;\nDELETE FROM version;\n");
    ClientRun(db, EditionRows(rebuild == rCodes ? kNewYear : kNewYear - 1) + FullCodes(100));
    rec = Recorder();
    TQuarnel q;
    connect(q, db);
    ASSERT_EQ(q.doNewCheck(-1), rebuild);
    g_Expired = 0;
    g_ExpireTheEmptying = true;
    EXPECT_TRUE(q.doNewCreate(rebuild));
    EXPECT_EQ(g_Expired, 1) << "the deadline did not meet the answer";
    EXPECT_TRUE(rec.errors.empty()) << ErrorLines(rec);
    expectComplete(q);
  }
}

// Statements the database refuses: the previous catalogue stays. Create-and-fill
// tries katalog first (MariaDB: katalog is a view, which no DROP TABLE drops)
// and keeps one transaction up to its last table (PostgreSQL: the name of its
// last index is taken, so everything before is rolled back). A rebuild whose
// first emptying is refused (codes has rows another table refers to) changes
// nothing; one whose second is refused (version) fills codes again.
TEST_P(RefillTest, RefusedStatementsLeaveThePreviousCatalogue) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  archive();
  const bool pg = GetParam() == TestEngine::PostgreSQL;
  db.clientExec(CatalogTablesSql(db.engine()));
  ClientRun(db, EditionRows(kNewYear - 1) + FullCodes(7));
  const std::string previousKatalog = "CREATE TABLE katalog_rows (nr integer, Name varchar(128));\n";
  db.clientExec(
      previousKatalog + "INSERT INTO katalog_rows VALUES (1, 'alt');\n" +
      (pg ? "CREATE TABLE katalog (nr integer, Name varchar(128));\nINSERT INTO katalog VALUES (1, 'alt');\n"
            "CREATE TABLE version_01 (x integer);\n"
          : "CREATE VIEW katalog AS SELECT nr, Name FROM katalog_rows;\n"));
  auto expectPrevious = [&](TQuarnel& q, int64_t codes) {
    EXPECT_EQ(Count(q, "select count(*) from version"), kEditionRows - 2);
    EXPECT_EQ(Count(q, "select count(*) from codes"), codes);
    EXPECT_EQ(q.DBConnect()->ODBCString("select Name from katalog where nr = 1"), "alt");
  };
  {
    TQuarnel q;
    connect(q, db);
    EXPECT_FALSE(q.doCreateAndFill());
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0].first, cuErrorCreate);
    EXPECT_NE(rec.errors[0].second.find(pg ? "CREATE INDEX version_01" : "DROP TABLE katalog"),
              std::string::npos)
        << rec.errors[0].second;
    expectPrevious(q, 7);
    EXPECT_EQ(Count(q, "select count(*) from codes where nr = 7 and code = 'C6'"), 1);
  }
  const struct {
    const char* refusal;
    int64_t codesAfter;
  } rebuilds[] = {
      {"CREATE TABLE uses_codes (nr integer REFERENCES codes (nr));\n", 7},
      {"DROP TABLE uses_codes;\nCREATE TABLE uses_version (nr integer REFERENCES version (nr));\n",
       kCodeRows},
  };
  for (const auto& r : rebuilds) {
    SCOPED_TRACE(r.refusal);
    rec.errors.clear();
    db.clientExec(r.refusal);
    TQuarnel q;
    connect(q, db);
    EXPECT_FALSE(q.doNewCreate(rVersion));
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0], std::make_pair(cuErrorReOrg, std::string("Tabelle: \"version\" SQL delete")));
    expectPrevious(q, r.codesAfter);
  }
}

// The year column refused, the validity column added: the edition table, an
// installation's own row included, keeps its rows and codes its rows. (An event
// trigger refuses the change of version; PostgreSQL lets a test add one.)
TEST(StructureRepairPostgreSql, NoRebuildWhenTheYearColumnIsRefused) {
  ProgramFolderScope folder;
  TestDatabase db(TestEngine::PostgreSQL);
  QUARNEL_REQUIRE_DATABASE(db);
  InjectedArchive archive({{"update_2021.sql", JoinLines(YearLines(2021, 1))},
                           {"new_version_2021.sql", FullEditions()},
                           {"new_codes_2021.sql", FullCodes(kCodeRows)}});
  db.clientExec(CatalogTablesSql(db.engine(), TableShape{.jahr = false, .fVersionbis = false}));
  ClientRun(db,
            "insert into version (nr, name, fkatalog) values (1, 'ICD 10', 1), (200, 'Hausliste', 6);\n"
            "insert into codes (code, name, fversion) values ('A00', 'Cholera', 1), ('H1', 'Eigener Code', "
            "200);\n");
  db.clientExec(
      "CREATE FUNCTION refuse_version() RETURNS event_trigger LANGUAGE plpgsql AS $$\n"
      "DECLARE r record;\n"
      "BEGIN\n"
      "  FOR r IN SELECT * FROM pg_event_trigger_ddl_commands() LOOP\n"
      "    IF r.object_identity = 'public.version' THEN RAISE EXCEPTION 'version is read-only'; END IF;\n"
      "  END LOOP;\n"
      "END $$;\n"
      "CREATE EVENT TRIGGER refuse_version ON ddl_command_end WHEN TAG IN ('ALTER TABLE')\n"
      "  EXECUTE FUNCTION refuse_version();\n");
  TQuarnel q;
  Recorder rec;
  rec.attach(q);
  q.initDB(db.dsn(), db.user(), db.password());
  q.initYearList();
  ASSERT_TRUE(q.isConnection());
  ASSERT_TRUE(q.isTableVersion());
  EXPECT_EQ(q.doNewCheck(2021), rColVersion);
  std::string errText;
  EXPECT_EQ(q.doTableReorg(errText), rColVersion);
  EXPECT_EQ(errText, "Fehler bei: \"version\".\"jahr\" !");
  EXPECT_TRUE(rec.errors.empty());
  EXPECT_EQ(Count(q, "select count(*) from version"), 2);
  EXPECT_EQ(q.DBConnect()->ODBCString("select name from version where nr = 200"), "Hausliste");
  EXPECT_EQ(Count(q, "select count(*) from codes"), 2);
  EXPECT_EQ(Count(q, "select count(fVersionbis) from codes"), 0) << "the added column is there, still empty";
}

// A database that lacks only the code table: the check asks for the structure
// repair, which creates codes as create-and-fill does and fills it; the edition
// table keeps its rows, an installation's own row included.
TEST_P(RebuildTest, StructureRepairCreatesAMissingCodeTable) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  archive();
  db.clientExec(CatalogTablesSql(db.engine()));
  db.clientExec("DROP TABLE codes;\n");
  ClientRun(db, EditionRows(kNewYear) +
                    "insert into version (nr, name, fkatalog, jahr) values (200, 'Hausliste', 6, "
                    "1899);\n");
  TQuarnel q;
  connect(q, db);
  EXPECT_TRUE(q.doCheckTablesExists());
  EXPECT_EQ(q.doNewCheck(kNewYear), rColCodes);
  std::string errText;
  EXPECT_EQ(q.doTableReorg(errText), rOK);
  EXPECT_EQ(errText, "");
  EXPECT_TRUE(rec.errors.empty());
  EXPECT_EQ(Count(q, "select count(*) from codes"), kCodeRows);
  EXPECT_EQ(Count(q, "select count(*) from version"), kEditionRows + 1);
  EXPECT_EQ(q.DBConnect()->ODBCString("select name from version where nr = 200"), "Hausliste");
  EXPECT_EQ(q.doNewCheck(-1), rOK);
  EXPECT_TRUE(q.isTableFields());
  EXPECT_EQ(q.Data.Version, "??? bis 2021");
}

TEST_P(RebuildTest, StructureRepairAddsTheColumnsAndRebuilds) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  archive();
  db.clientExec(CatalogTablesSql(db.engine(), TableShape{.jahr = false, .fVersionbis = false}));
  TQuarnel q;
  connect(q, db);
  EXPECT_FALSE(q.isTableFields());
  q.Data.Version = "2019";
  std::string errText = "x";
  const TResult r = q.doTableReorg(errText);
  EXPECT_EQ(errText, "");
  EXPECT_TRUE(q.isTableFields());
  if (GetParam() == TestEngine::SQLite) {
    // The columns are added; the rebuild cannot empty the tables.
    EXPECT_EQ(r, rVersion);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0], std::make_pair(cuErrorReOrg, std::string("Tabelle: \"version\" SQL delete")));
    EXPECT_EQ(q.Data.Version, "2019");
    return;
  }
  EXPECT_EQ(r, rOK);
  EXPECT_TRUE(rec.errors.empty());
  EXPECT_EQ(q.Data.Version, "2019 bis 2021");
  expectComplete(q);
}

TEST_P(RebuildTest, StructureRepairWithoutTablesNamesBothColumns) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  archive();
  TQuarnel q;
  connect(q, db);
  std::string errText;
  EXPECT_EQ(q.doTableReorg(errText), rColVersion);
  // The code table is not created while the edition table cannot be repaired.
  EXPECT_EQ(errText, "Fehler bei: \"version\".\"jahr\" !\r\nFehler bei: \"codes\" !");
  EXPECT_TRUE(rec.errors.empty());
  EXPECT_FALSE(q.doCheckTablesExists());
}

TEST_P(RebuildTest, CreateAndFill) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  archive();
  // Old tables of another shape are dropped first.
  db.clientExec(CatalogTablesSql(db.engine(), TableShape{.jahr = false}) +
                "CREATE TABLE katalog (nr integer);\n");
  TQuarnel q;
  connect(q, db);
  const bool ok = q.doCreateAndFill();
  switch (GetParam()) {
    case TestEngine::PostgreSQL:
    case TestEngine::MariaDB:
      EXPECT_TRUE(ok);
      EXPECT_TRUE(rec.errors.empty());
      EXPECT_EQ(Count(q, "select count(*) from katalog"), 5);
      EXPECT_EQ(q.DBConnect()->ODBCString("select Name from katalog where nr = 3"), "Postleitzahl");
      EXPECT_EQ(q.DBConnect()->ODBCString("select Name from katalog where nr = 4"), "AVB-Listel");
      EXPECT_EQ(q.DBConnect()->ODBCString("select Name from katalog where nr = 5"), "NA ZEK-Liste");
      if (GetParam() == TestEngine::MariaDB) {
        EXPECT_EQ(
            Count(q,
                  "select count(*) from information_schema.statistics where table_schema = database() and "
                  "index_name in ('Codes_01', 'Codes_02', 'version_01')"),
            4);
      } else {
        EXPECT_EQ(Count(q,
                        "select count(*) from pg_indexes where indexname in ('codes_01', 'codes_02', "
                        "'version_01')"),
                  3);
      }
      expectComplete(q);
      // The keys are numbered from 1 in the order of the full data set.
      EXPECT_EQ(Count(q, "select min(nr) from codes"), 1);
      EXPECT_EQ(Count(q, "select max(nr) from codes"), kCodeRows);
      EXPECT_EQ(q.DBConnect()->ODBCString("select code from codes where nr = 1235"), "C1234");
      break;
    case TestEngine::SQLite:
      // The tables are created and katalog filled; the edition refill cannot
      // empty the tables, so the answer is false.
      EXPECT_FALSE(ok);
      EXPECT_EQ(Count(q, "select count(*) from katalog"), 5);
      ASSERT_FALSE(rec.errors.empty());
      EXPECT_EQ(rec.errors[0], std::make_pair(cuErrorReOrg, std::string("Tabelle: \"version\" SQL delete")));
      break;
  }
}

TEST(RebuildSqlite, RebuildFailsWithoutTruncate) {
  ProgramFolderScope folder;
  TestDatabase db(TestEngine::SQLite);
  QUARNEL_REQUIRE_DATABASE(db);
  InjectedArchive archive({{"update_2021.sql", JoinLines(YearLines(2021, 1))},
                           {"new_version_2021.sql", FullEditions()},
                           {"new_codes_2021.sql", FullCodes(10)}});
  db.clientExec(CatalogTablesSql(db.engine()));
  ClientRun(db, EditionRows(kNewYear) + FullCodes(5));
  TQuarnel q;
  Recorder rec;
  rec.attach(q);
  q.initDB(db.dsn(), db.user(), db.password());
  q.initYearList();
  ASSERT_TRUE(q.isConnection());
  EXPECT_FALSE(q.doNewCreate(rVersion));
  EXPECT_FALSE(q.doNewCreate(rCodes));
  ASSERT_EQ(rec.errors.size(), 2u);
  EXPECT_EQ(rec.errors[0], std::make_pair(cuErrorReOrg, std::string("Tabelle: \"version\" SQL delete")));
  EXPECT_EQ(rec.errors[1], std::make_pair(cuErrorReOrg, std::string("Tabelle: \"codes\" SQL delete")));
  EXPECT_EQ(Count(q, "select count(*) from codes"), 5);
  EXPECT_EQ(Count(q, "select count(*) from version"), kEditionRows);
}

TEST(RebuildBatch, PostgreSqlRefillsCodesInBlocksAndDropsAFailedBlock) {
  ProgramFolderScope folder;
  TestDatabase db(TestEngine::PostgreSQL);
  QUARNEL_REQUIRE_DATABASE(db);
  InjectedArchive archive({{"update_2021.sql", JoinLines(YearLines(2021, 1))},
                           {"new_version_2021.sql", FullEditions()},
                           {"new_codes_2021.sql", FullCodes(kCodeRows, 10)}});
  db.clientExec(CatalogTablesSql(db.engine()));
  ClientRun(db, EditionRows(kNewYear) + FullCodes(5));
  TQuarnel q;
  Recorder rec;
  rec.attach(q);
  q.initDB(db.dsn(), db.user(), db.password());
  q.initParamsDB({"-b"});
  q.initYearList();
  ASSERT_TRUE(q.isConnection());
  EXPECT_FALSE(q.doNewCreate(rCodes));
  // The first block ends with the line that reaches 128,000 characters.
  const std::string text = FullCodes(kCodeRows, 10);
  size_t len = 0;
  int line = 0;
  for (size_t pos = 0; len < 128000; ++line) {
    size_t end = text.find("\r\n", pos);
    len += end + 2 - pos;
    pos = end + 2;
  }
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0], std::make_pair(cuErrorReOrg, "Tabelle: \"codes\" Zeile=" + std::to_string(line)));
  const int64_t rows = Count(q, "select count(*) from codes");
  EXPECT_EQ(rows, Count(q, "select count(distinct code) from codes"));
  EXPECT_LE(rows, kCodeRows - line);
  EXPECT_GE(rows, kCodeRows - line - 1);
  EXPECT_EQ(Count(q, "select count(*) from codes where code = 'C" + std::to_string(kCodeRows - 1) + "'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Engines, RebuildTest,
                         ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(test::EngineName(info.param)); });
INSTANTIATE_TEST_SUITE_P(Engines, RefillTest, ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(test::EngineName(info.param)); });

}  // namespace
}  // namespace quarnel::enginetest
