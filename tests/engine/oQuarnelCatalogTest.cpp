// The built-in catalogue archive on real databases: from a baseline year to the
// newest year, statement by statement and in blocks.

#include <gtest/gtest.h>

#include <cstdlib>

#include "BackslashRule.h"
#include "CatalogBaselines.h"
#include "CharacterSetDatabase.h"
#include "EngineTestSupport.h"

namespace quarnel::enginetest {
namespace {

constexpr int kEditions2024 = 48;
constexpr int64_t kCodes2024 = 102209;

// Sums over the full data set's code rows, to compare with the tables.
struct CodeSums {
  int64_t rows = 0;
  int64_t fVersion = 0;
  int64_t fVersionbis = 0;
};

CodeSums FullDataSums() {
  TScriptArchive archive;
  TScriptText text;
  archive.extract(archive.find("new_codes_2024.sql"), text);
  CodeSums s;
  for (std::string_view line : text.lines) {
    // ... values (..., fversion, fversionbis);
    size_t close = line.rfind(')');
    size_t comma2 = line.rfind(',', close);
    size_t comma1 = line.rfind(',', comma2 - 1);
    s.fVersion += std::atoll(std::string(line.substr(comma1 + 1, comma2 - comma1 - 1)).c_str());
    s.fVersionbis += std::atoll(std::string(line.substr(comma2 + 1, close - comma2 - 1)).c_str());
    ++s.rows;
  }
  return s;
}

// Baselines, preparation and the checks of a complete catalogue.
class CatalogFixture : public ::testing::Test {
 protected:
  // Tables as the product creates them, filled with the baseline of `year`
  // (without the indexes: the engine creates them before a run).
  template <class Db>
  void loadBaseline(const Db& db, int year) {
    ASSERT_TRUE(catalog::kCatalogBaselinesGenerated) << "this build packs real scripts without baselines";
    db.clientExec(CatalogTablesSql(db.engine()));
    ClientRun(db, test::ReadFileBytes(catalog::BaselineVersionFile(year)) +
                      test::ReadFileBytes(catalog::BaselineCodesFile(year)));
  }
  template <class Db>
  void prepare(TQuarnel& q, const Db& db) {
    q.initDB(db.dsn(), db.user(), db.password());
    rec.attach(q);
    q.initYearList();
    ASSERT_EQ(q.lastYear(), 2024);
    ASSERT_TRUE(q.isConnection());
    ASSERT_TRUE(q.isTableVersion());
    q.doCheckIndexes();
  }
  // The baseline of `year` with the full data set beside it, and `q` prepared
  // on `db` (statement by statement or in blocks) with the catalogue checked
  // complete up to `year`.
  template <class Db>
  void prepareAtBaseline(TQuarnel& q, const Db& db, int year, bool batch) {
    loadBaseline(db, year);
    LoadFullDataTables(db);
    q.setMultyRun(batch);
    prepare(q, db);
    ASSERT_EQ(q.doNewCheck(year), rOK);
  }
  // The state checks find the catalogue complete; with `sums`, the validity
  // of the code rows adds up as in the full data set (not after a run from
  // 2006, whose oldest forms leave some of it empty).
  void expectComplete(TQuarnel& q, bool sums = true) {
    EXPECT_TRUE(q.isUpToDate());
    EXPECT_EQ(q.dbYear(), 2024);
    EXPECT_EQ(q.doNewCheck(q.dbYear()), rOK);
    EXPECT_EQ(q.doNewCheck(-1), rOK);
    EXPECT_EQ(Count(q, "select count(*) from version"), kEditions2024);
    EXPECT_EQ(Count(q, "select count(*) from codes"), kCodes2024);
    if (sums) expectSums(q);
  }
  void expectSums(TQuarnel& q) {
    const CodeSums sums = FullDataSums();
    EXPECT_EQ(sums.rows, kCodes2024);
    EXPECT_EQ(Count(q, "select sum(fVersion) from codes"), sums.fVersion);
    EXPECT_EQ(Count(q, "select sum(fVersionbis) from codes"), sums.fVersionbis);
  }
  // Progress came every 1,000 statements, from 1,000 on, and ended with -100.
  void expectProgress(int64_t total) {
    ASSERT_GE(rec.progress.size(), 2u);
    for (size_t i = 0; i + 1 < rec.progress.size(); ++i)
      ASSERT_EQ(rec.progress[i], std::make_pair(static_cast<int64_t>(i + 1) * 1000, total)) << i;
    EXPECT_LT(rec.progress[rec.progress.size() - 2].first, total);
    EXPECT_EQ(rec.progress.back(), std::make_pair(int64_t{-100}, total));
  }
  ProgramFolderScope folder;
  Recorder rec;
};

class CatalogTest : public CatalogFixture, public ::testing::WithParamInterface<TestEngine> {};

TEST_P(CatalogTest, UpdateFrom2019To2024StatementByStatement) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  loadBaseline(db, 2019);
  TQuarnel q;
  prepare(q, db);
  EXPECT_FALSE(q.isUpToDate());
  ASSERT_EQ(q.dbYear(), 2019);
  ASSERT_EQ(q.doNewCheck(q.dbYear()), rOK);
  const int64_t total = q.getMaxCount(2020);
  int64_t expectedTotal = 0;
  for (int y = 2020; y <= 2024; ++y) expectedTotal += q.Yearlist().CountOfYear(y);
  EXPECT_EQ(total, expectedTotal);
  ASSERT_TRUE(q.doUpdate(q.dbYear() + 1));
  EXPECT_TRUE(rec.errors.empty());
  expectProgress(total);
  expectComplete(q);
}

INSTANTIATE_TEST_SUITE_P(Engines, CatalogTest,
                         ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(test::EngineName(info.param)); });

// The whole history: from the oldest baseline (2006) every yearly script runs,
// the 2007/2008 forms without a column list, the UTF-8 script of 2009 with its
// given keys, the key-by-key years and the code-by-code years; the run answers
// success and the tables equal the full data set row by row.
struct HistoryCase {
  TestEngine engine;
  bool batch;
};

void PrintTo(const HistoryCase& c, std::ostream* os) {
  *os << test::EngineName(c.engine) << (c.batch ? " in blocks" : " statement by statement");
}

class HistoryTest : public CatalogFixture, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(HistoryTest, From2006ToTheNewestYearEqualsTheFullDataSet) {
  const HistoryCase& c = GetParam();
  TestDatabase db(c.engine, c.batch && c.engine == TestEngine::MariaDB ? "OPTION=67108864" : "");
  QUARNEL_REQUIRE_DATABASE(db);
  TQuarnel q;
  ASSERT_NO_FATAL_FAILURE(prepareAtBaseline(q, db, 2006, c.batch));
  const int64_t total = q.getMaxCount(2007);
  ASSERT_TRUE(q.doUpdate(2007));
  EXPECT_TRUE(rec.errors.empty()) << rec.errors.front().second;
  expectProgress(total);
  std::string keys;
  EXPECT_EQ(RowsDifferingFromFullData(q, c.engine, true, &keys), 0) << keys;
  expectComplete(q, false);
  // The comparison notices a text that differs in letter case only, and a
  // missing edition.
  q.DBConnect()->ODBCExec("update codes set name = upper(name) where nr = 7");
  q.DBConnect()->ODBCExec("delete from version where nr = 99");
  EXPECT_EQ(RowsDifferingFromFullData(q, c.engine, true), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, HistoryTest,
    ::testing::Values(HistoryCase{TestEngine::SQLite, false}, HistoryCase{TestEngine::PostgreSQL, false},
                      HistoryCase{TestEngine::MariaDB, false}, HistoryCase{TestEngine::PostgreSQL, true},
                      HistoryCase{TestEngine::MariaDB, true}),
    [](const auto& info) {
      return std::string(test::EngineName(info.param.engine)) + (info.param.batch ? "_Batch" : "_Statements");
    });

// A rebuild (statement by statement) and create-and-fill (in blocks) from an
// existing catalogue: each ends with the full data set, keys included.
class FullDataTest : public CatalogFixture, public ::testing::WithParamInterface<TestEngine> {};

TEST_P(FullDataTest, RebuildAndCreateAndFillGiveTheFullDataSet) {
  TestDatabase db(GetParam(), GetParam() == TestEngine::MariaDB ? "OPTION=67108864" : "");
  QUARNEL_REQUIRE_DATABASE(db);
  loadBaseline(db, 2022);
  LoadFullDataTables(db);
  TQuarnel q;
  prepare(q, db);
  ASSERT_EQ(q.doNewCheck(-1), rVersion);
  EXPECT_TRUE(q.doNewCreate(rVersion));
  EXPECT_TRUE(rec.errors.empty()) << rec.errors.front().second;
  std::string keys;
  EXPECT_EQ(RowsDifferingFromFullData(q, GetParam(), false, &keys), 0) << keys;
  expectComplete(q);

  q.setMultyRun(true);
  EXPECT_TRUE(q.doCreateAndFill());
  EXPECT_TRUE(rec.errors.empty()) << rec.errors.front().second;
  keys.clear();
  EXPECT_EQ(RowsDifferingFromFullData(q, GetParam(), false, &keys), 0) << keys;
  expectComplete(q);
  EXPECT_EQ(Count(q, "select count(*) from katalog"), 5);
}

INSTANTIATE_TEST_SUITE_P(Engines, FullDataTest,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(test::EngineName(info.param)); });

// A server whose sessions read backslashes in literals the other way than the
// engine's default: the update from 2022 (in blocks) ends with the full data
// set, row by row.
class OtherBackslashRuleTest : public CatalogFixture, public ::testing::WithParamInterface<TestEngine> {};

TEST_P(OtherBackslashRuleTest, UpdateFrom2022EqualsTheFullDataSet) {
  TestDatabase db(GetParam(), test::BackslashRuleAttributes(GetParam(), test::TBackslashRule::Other));
  QUARNEL_REQUIRE_DATABASE(db);
  test::ApplyBackslashRule(db, test::TBackslashRule::Other);
  loadBaseline(db, 2022);
  LoadFullDataTables(db);
  TQuarnel q;
  q.setMultyRun(true);
  prepare(q, db);
  ASSERT_TRUE(q.doUpdate(2023));
  EXPECT_TRUE(rec.errors.empty()) << rec.errors.front().second;
  std::string keys;
  EXPECT_EQ(RowsDifferingFromFullData(q, GetParam(), false, &keys), 0) << keys;
  expectComplete(q);
}

INSTANTIATE_TEST_SUITE_P(Engines, OtherBackslashRuleTest,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(test::EngineName(info.param)); });

// Values of the code table's key counter that a rolled-back transaction used up
// (PostgreSQL's sequence and InnoDB's AUTO_INCREMENT never give them back; a
// crash of PostgreSQL also loses the values its sequence logged ahead).
const int kUsedUpKeys = 24;

// Takes kUsedUpKeys values of the counter in a transaction that is rolled back.
void UseUpKeys(const TestDatabase& db) {
  std::string sql = db.engine() == TestEngine::MariaDB ? "START TRANSACTION;\n" : "BEGIN;\n";
  for (int i = 0; i < kUsedUpKeys; ++i)
    sql += "insert into codes (code, name) values ('Z" + std::to_string(i) + "', 'verworfen');\n";
  db.clientExec(sql + "ROLLBACK;\n");
}

// The next value the code table's counter gives, read without taking it.
int64_t NextKey(TQuarnel& q, TestEngine e) {
  return Count(q,
               e == TestEngine::MariaDB
                   ? "select auto_increment from information_schema.tables where table_schema = database() "
                     "and table_name = 'codes'"
                   : "select case when is_called then last_value + 1 else last_value end from codes_nr_seq");
}

struct KeyCounterCase {
  TestEngine engine;
  bool batch;
};

void PrintTo(const KeyCounterCase& c, std::ostream* os) {
  *os << test::EngineName(c.engine) << (c.batch ? " in blocks" : " statement by statement");
}

class KeyCounterTest : public CatalogFixture, public ::testing::WithParamInterface<KeyCounterCase> {};

// The update after key values were used up numbers the new codes as the full
// data set does: every row equal, keys included.
TEST_P(KeyCounterTest, TheUpdateAfterUsedUpKeyValuesNumbersTheCodesAsTheFullDataSet) {
  const KeyCounterCase& c = GetParam();
  TestDatabase db(c.engine);
  QUARNEL_REQUIRE_DATABASE(db);
  TQuarnel q;
  ASSERT_NO_FATAL_FAILURE(prepareAtBaseline(q, db, 2022, c.batch));
  const int64_t next = Count(q, "select max(nr) + 1 from codes");
  ASSERT_EQ(NextKey(q, c.engine), next);
  UseUpKeys(db);
  ASSERT_EQ(NextKey(q, c.engine), next + kUsedUpKeys) << "the rolled-back transaction gave the values back";
  ASSERT_TRUE(q.doUpdate(2023));
  EXPECT_TRUE(rec.errors.empty()) << ErrorLines(rec);
  std::string keys;
  EXPECT_EQ(RowsDifferingFromFullData(q, c.engine, false, &keys), 0) << keys;
  expectComplete(q);
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyCounterTest,
                         ::testing::Values(KeyCounterCase{TestEngine::PostgreSQL, false},
                                           KeyCounterCase{TestEngine::PostgreSQL, true},
                                           KeyCounterCase{TestEngine::MariaDB, false},
                                           KeyCounterCase{TestEngine::MariaDB, true}),
                         [](const auto& info) {
                           return std::string(test::EngineName(info.param.engine)) +
                                  (info.param.batch ? "_Batch" : "_Statements");
                         });

class KeyCounterRefillTest : public CatalogFixture, public ::testing::WithParamInterface<TestEngine> {};

// The code refill of a code table that is empty already (its rows were deleted
// and the counter used further) numbers from 1 again, as the full data set does
// (in blocks: the counter moves before the first row in either mode).
TEST_P(KeyCounterRefillTest, TheRefillOfAnEmptiedCodeTableNumbersTheCodesAsTheFullDataSet) {
  const TestEngine engine = GetParam();
  TestDatabase db(engine);
  QUARNEL_REQUIRE_DATABASE(db);
  loadBaseline(db, 2023);
  LoadFullDataTables(db);
  db.clientExec(
      "delete from version;\ninsert into version select * from full_version;\ndelete from codes;\n");
  UseUpKeys(db);
  TQuarnel q;
  q.setMultyRun(true);
  prepare(q, db);
  ASSERT_GT(NextKey(q, engine), 1);
  ASSERT_EQ(q.doNewCheck(-1), rCodes);
  ASSERT_TRUE(q.doNewCreate(rCodes));
  EXPECT_TRUE(rec.errors.empty()) << ErrorLines(rec);
  std::string keys;
  EXPECT_EQ(RowsDifferingFromFullData(q, engine, false, &keys), 0) << keys;
}

INSTANTIATE_TEST_SUITE_P(Engines, KeyCounterRefillTest,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(test::EngineName(info.param)); });

// Servers and databases that decide the session's character set otherwise
// than the rig's do (a MariaDB server that imposes its own on every session, a
// PostgreSQL database in an encoding without a conversion to WIN1252): the
// update from 2023, whose script holds umlauts, ends with the full data set
// row by row, statement by statement and in blocks, and so does create-and-fill.
struct TCharacterSetCase {
  test::TCharacterSetSetting setting;
  bool batch;
};

void PrintTo(const TCharacterSetCase& c, std::ostream* os) {
  *os << c.setting.name << (c.batch ? " in blocks" : " statement by statement");
}

std::vector<TCharacterSetCase> CharacterSetCases() {
  std::vector<TCharacterSetCase> cases;
  for (const test::TCharacterSetSetting& s : test::CharacterSetSettings()) {
    // The rig's databases are UTF8: HistoryTest and FullDataTest run there.
    if (s.engine == TestEngine::PostgreSQL && std::string(s.encoding) == "UTF8") continue;
    for (bool batch : {false, true}) cases.push_back({s, batch});
  }
  return cases;
}

class CharacterSetTest : public CatalogFixture, public ::testing::WithParamInterface<TCharacterSetCase> {};

TEST_P(CharacterSetTest, TheUpdateAndCreateAndFillEndWithTheFullDataSet) {
  const TCharacterSetCase& c = GetParam();
  test::CharacterSetDatabase db(c.setting);
  QUARNEL_REQUIRE_DATABASE(db);
  TQuarnel q;
  ASSERT_NO_FATAL_FAILURE(prepareAtBaseline(q, db, 2023, c.batch));
  ASSERT_TRUE(q.doUpdate(2024));
  EXPECT_TRUE(rec.errors.empty()) << ErrorLines(rec);
  std::string keys;
  EXPECT_EQ(RowsDifferingFromFullData(q, db.engine(), false, &keys), 0) << keys;
  expectComplete(q);
  if (!c.batch) return;

  EXPECT_TRUE(q.doCreateAndFill());
  EXPECT_TRUE(rec.errors.empty()) << ErrorLines(rec);
  keys.clear();
  EXPECT_EQ(RowsDifferingFromFullData(q, db.engine(), false, &keys), 0) << keys;
  expectComplete(q);
}

INSTANTIATE_TEST_SUITE_P(Settings, CharacterSetTest, ::testing::ValuesIn(CharacterSetCases()),
                         [](const auto& info) {
                           return std::string(info.param.setting.name) +
                                  (info.param.batch ? "_Batch" : "_Statements");
                         });

class CatalogBatchTest : public CatalogTest {};

TEST_P(CatalogBatchTest, UpdateFrom2022To2024InBlocks) {
  TestDatabase db(GetParam(), GetParam() == TestEngine::MariaDB ? "OPTION=67108864" : "");
  QUARNEL_REQUIRE_DATABASE(db);
  loadBaseline(db, 2022);
  TQuarnel q;
  q.setMultyRun(true);
  prepare(q, db);
  ASSERT_EQ(q.dbYear(), 1899);  // not read yet
  EXPECT_FALSE(q.isUpToDate());
  ASSERT_EQ(q.dbYear(), 2022);
  ASSERT_TRUE(q.doUpdate(2023));
  EXPECT_TRUE(rec.errors.empty());
  expectProgress(q.getMaxCount(2023));
  expectComplete(q);
}

INSTANTIATE_TEST_SUITE_P(Engines, CatalogBatchTest,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(test::EngineName(info.param)); });

}  // namespace
}  // namespace quarnel::enginetest
