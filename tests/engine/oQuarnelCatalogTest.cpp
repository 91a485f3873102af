// The built-in catalogue archive on real databases: from a baseline year to the
// newest year, statement by statement and in blocks.

#include <gtest/gtest.h>

#include <cstdlib>

#include "CatalogBaselines.h"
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

class CatalogTest : public ::testing::TestWithParam<TestEngine> {
 protected:
  // Tables as the product creates them, filled with the baseline of `year`
  // (without the indexes: the engine creates them before a run).
  void loadBaseline(const TestDatabase& db, int year) {
    ASSERT_TRUE(catalog::kCatalogBaselinesGenerated) << "this build packs real scripts without baselines";
    db.clientExec(CatalogTablesSql(db.engine()));
    ClientRun(db, test::ReadFileBytes(catalog::BaselineVersionFile(year)) +
                      test::ReadFileBytes(catalog::BaselineCodesFile(year)));
  }
  void prepare(TQuarnel& q, const TestDatabase& db) {
    q.initDB(db.dsn(), db.user(), db.password());
    rec.attach(q);
    q.initYearList();
    ASSERT_EQ(q.lastYear(), 2024);
    ASSERT_TRUE(q.isConnection());
    ASSERT_TRUE(q.isTableVersion());
    q.doCheckIndexes();
  }
  void expectComplete(TQuarnel& q) {
    EXPECT_TRUE(q.isUpToDate());
    EXPECT_EQ(q.dbYear(), 2024);
    EXPECT_EQ(q.doNewCheck(q.dbYear()), rOK);
    EXPECT_EQ(q.doNewCheck(-1), rOK);
    EXPECT_EQ(Count(q, "select count(*) from version"), kEditions2024);
    EXPECT_EQ(Count(q, "select count(*) from codes"), kCodes2024);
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
