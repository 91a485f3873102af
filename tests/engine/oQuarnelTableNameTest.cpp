// The catalogue tables in the spellings an installation may have given them,
// on a MariaDB server that tells table names apart by letter case (the
// package's default) and on one that folds them: the checks at the start, the
// update in both modes, a rebuild and create-and-fill reach the tables as the
// server stores them and end with the full data set, row by row.

#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogBaselines.h"
#include "EngineTestSupport.h"
#include "PrivateServer.h"

namespace quarnel::enginetest {
namespace {

using test::PrivateServer;

struct NamesCase {
  bool caseSensitive;        // the server's lower_case_table_names is 0, else 1
  std::string editionTable;  // the edition table as created: Version or KVersion
  bool batch;                // statements in blocks
};

void PrintTo(const NamesCase& c, std::ostream* os) {
  *os << (c.caseSensitive ? "case-sensitive names, " : "folded names, ") << c.editionTable
      << (c.batch ? ", in blocks" : ", statement by statement");
}

std::string CaseName(const ::testing::TestParamInfo<NamesCase>& info) {
  return std::string(info.param.caseSensitive ? "CaseSensitive_" : "Folded_") + info.param.editionTable +
         (info.param.batch ? "_Batch" : "_Statements");
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

class TableNameFixture : public ::testing::TestWithParam<NamesCase> {
 protected:
  TableNameFixture()
      : server_(TestEngine::MariaDB, test::MariaDBTableNameOptions(GetParam().caseSensitive)) {}

  // The catalogue of 2023 in the tables codes, the edition table spelled as
  // the case says and a katalog spelled "Katalog", beside the full data set.
  void loadBaseline() {
    ASSERT_TRUE(catalog::kCatalogBaselinesGenerated) << "this build packs real scripts without baselines";
    const std::string& edition = GetParam().editionTable;
    const bool k = edition == "KVersion";
    const std::string created = k ? "kversion" : "version";
    server_.clientExec(Replaced(CatalogTablesSql(TestEngine::MariaDB, TableShape{.kversion = k}),
                                "TABLE " + created + " (", "TABLE " + edition + " (") +
                       "CREATE TABLE Katalog (nr integer, Name varchar(128));\n"
                       "INSERT INTO Katalog VALUES (1, 'alt');\n");
    ClientRun(server_, Replaced(test::ReadFileBytes(catalog::BaselineVersionFile(2023)),
                                "insert into version (", "insert into " + edition + " (") +
                           test::ReadFileBytes(catalog::BaselineCodesFile(2023)));
    LoadFullDataTables(server_);
  }
  void connect(TQuarnel& q) {
    q.initDB(server_.dsn(), server_.user(), server_.password());
    rec_.attach(q);
    q.initYearList();
    ASSERT_EQ(q.lastYear(), 2024);
    ASSERT_TRUE(q.isConnection());
  }
  // The tables of the catalogue database as the server stores them, in byte order.
  std::string storedTables() const {
    return server_.clientExec(
        "select table_name from information_schema.TABLES where table_schema = 'quarnel_test' and "
        "table_name not like 'full%' order by binary table_name;");
  }
  std::string rows(TQuarnel& q, const std::string& edition) {
    std::string keys;
    const int64_t n = RowsDifferingFromFullData(q, TestEngine::MariaDB, false, &keys, edition);
    return n == 0 ? std::string() : std::to_string(n) + " rows differ: " + keys;
  }
  bool statementFailed() const { return std::filesystem::exists(folder_.dir() / "LOG" / "dberror_db.log"); }

  PrivateServer server_;
  ProgramFolderScope folder_;
  Recorder rec_;
};

class TableNameUpdateTest : public TableNameFixture {};

TEST_P(TableNameUpdateTest, TheStartAndTheUpdateReachTheTablesAsStored) {
  QUARNEL_REQUIRE_DATABASE(server_);
  ASSERT_NO_FATAL_FAILURE(loadBaseline());
  const NamesCase& c = GetParam();
  TQuarnel q;
  ASSERT_NO_FATAL_FAILURE(connect(q));
  EXPECT_EQ(q.isTableVersion(), c.editionTable == "Version");
  EXPECT_EQ(q.doCheckTableNames(), "") << "the scripts reach codes";
  q.doCheckIndexes();
  EXPECT_EQ(
      server_.clientExec("select count(*) from information_schema.STATISTICS where table_schema = "
                         "'quarnel_test' and index_name in ('Codes_01', 'Codes_02') and seq_in_index = 1;"),
      "2\n");
  EXPECT_FALSE(q.isUpToDate());
  EXPECT_EQ(q.dbYear(), 2023);
  EXPECT_TRUE(q.doCheckTablesExists());
  EXPECT_EQ(q.doNewCheck(q.dbYear()), rOK);
  EXPECT_TRUE(q.isTableFields());

  q.setMultyRun(c.batch);
  ASSERT_TRUE(q.doUpdate(2024)) << ErrorLines(rec_);
  EXPECT_TRUE(rec_.errors.empty()) << ErrorLines(rec_);
  EXPECT_EQ(rows(q, c.editionTable), "");
  EXPECT_TRUE(q.isUpToDate());
  EXPECT_EQ(q.dbYear(), 2024);
  EXPECT_EQ(q.doNewCheck(-1), rOK);
  EXPECT_FALSE(statementFailed()) << "a statement of the program failed";
}

INSTANTIATE_TEST_SUITE_P(MariaDB, TableNameUpdateTest,
                         ::testing::Values(NamesCase{true, "Version", false},
                                           NamesCase{true, "KVersion", true},
                                           NamesCase{false, "Version", true},
                                           NamesCase{false, "KVersion", false}),
                         CaseName);

class TableNameRebuildTest : public TableNameFixture {};

// A rebuild refills the tables as they are; create-and-fill drops them as
// stored and creates them as the program and the yearly scripts name them.
TEST_P(TableNameRebuildTest, ARebuildAndCreateAndFillGiveTheFullDataSet) {
  QUARNEL_REQUIRE_DATABASE(server_);
  ASSERT_NO_FATAL_FAILURE(loadBaseline());
  const NamesCase& c = GetParam();
  const std::string created = c.editionTable == "KVersion" ? "kversion" : "version";
  TQuarnel q;
  ASSERT_NO_FATAL_FAILURE(connect(q));
  q.isTableVersion();
  q.setMultyRun(c.batch);
  ASSERT_EQ(q.doNewCheck(-1), rVersion);
  EXPECT_TRUE(q.doNewCreate(rVersion)) << ErrorLines(rec_);
  EXPECT_EQ(rows(q, c.editionTable), "");
  EXPECT_EQ(q.doNewCheck(-1), rOK);

  q.setMultyRun(!c.batch);
  EXPECT_TRUE(q.doCreateAndFill()) << ErrorLines(rec_);
  EXPECT_TRUE(rec_.errors.empty()) << ErrorLines(rec_);
  EXPECT_EQ(storedTables(), "codes\nkatalog\n" + created + "\n");
  EXPECT_EQ(rows(q, created), "");
  EXPECT_EQ(server_.clientExec("select count(*) from katalog;"), "5\n");
  EXPECT_TRUE(q.isUpToDate());
  EXPECT_EQ(q.doNewCheck(-1), rOK);
  EXPECT_FALSE(statementFailed()) << "a statement of the program failed";
}

INSTANTIATE_TEST_SUITE_P(MariaDB, TableNameRebuildTest,
                         ::testing::Values(NamesCase{true, "Version", false},
                                           NamesCase{false, "KVersion", true}),
                         CaseName);

}  // namespace
}  // namespace quarnel::enginetest
