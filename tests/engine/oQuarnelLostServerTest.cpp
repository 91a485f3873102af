// The engine and its window against a catalogue server of the test's own that
// is stopped or killed: checks never read a lost connection as a missing table
// or column, an update ends at the first failure with one message (also when
// the connection breaks while a block of statements is in flight), no repair is
// offered on a lost connection, and an update interrupted by a crash is never
// shown as current: following what the window offers ends with the full data
// set; the same for a rebuild or a create-and-fill interrupted by a crash.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <chrono>
#include <thread>

#include "CatalogBaselines.h"
#include "EngineTestSupport.h"
#include "FQuarnelMain.h"
#include "F_QuarnelData.h"
#include "MessageSeam.h"
#include "PrivateServer.h"
#include "ProgramFolder.h"

namespace quarnel::enginetest {
namespace {

using test::PrivateServer;

// While a server is away: the layer's questions are answered "Ignore", message
// boxes "OK"; both are counted.
class AwayAnswers {
 public:
  AwayAnswers() {
    previous_ = SetDialogAnswerer([this](TDialogRequest& r) {
      if (r.dialog == "MessageBox") {
        boxes.push_back(r.text);
        return static_cast<int>(mrOk);
      }
      ++questions;
      return static_cast<int>(mrIgnore);
    });
  }
  ~AwayAnswers() { SetDialogAnswerer(std::move(previous_)); }
  AwayAnswers(const AwayAnswers&) = delete;
  AwayAnswers& operator=(const AwayAnswers&) = delete;

  int questions = 0;
  std::vector<std::string> boxes;

 private:
  TDialogAnswerer previous_;
};

constexpr int kCodesPerYear = 1500;

// A catalogue complete up to 2019 and an archive with the years 2020 to 2022
// and a full data set of 2022 (editions, and the base codes with every year's
// new codes).
void SmallCatalogue(const PrivateServer& server) {
  server.clientExec(CatalogTablesSql(server.engine()));
  ClientRun(server, EditionRows(2019) + BaseCodes(2019));
}

std::vector<std::pair<std::string, std::string>> SmallArchive() {
  std::vector<std::pair<std::string, std::string>> members;
  std::string codes =
      "insert into codes (code, name, fversion, fversionbis) values ('A00', 'Cholera', 1, 43);\r\n"
      "insert into codes (code, name, fversion, fversionbis) values ('1-100', 'Klinische "
      "Untersuchung', 2, 44);\r\n";
  for (int year = 2020; year <= 2022; ++year) {
    members.emplace_back("update_" + std::to_string(year) + ".sql",
                         JoinLines(YearLines(year, kCodesPerYear)));
    for (int i = 0; i < kCodesPerYear; ++i)
      codes += "insert into codes (code, name, fversion, fversionbis) values ('N" + std::to_string(year) +
               "." + std::to_string(i) + "', 'x', " + std::to_string(IcdEdition(year)) + ", " +
               std::to_string(IcdEdition(year)) + ");\r\n";
  }
  std::string editions;
  for (std::string_view line : [&] {
         std::vector<std::string> l;
         std::string rows = EditionRows(2022);
         for (size_t p = 0, e; (e = rows.find('\n', p)) != std::string::npos; p = e + 1)
           l.push_back(rows.substr(p, e - p));
         return l;
       }())
    editions += std::string(line) + "\r\n";
  members.emplace_back("new_version_2022.sql", editions);
  members.emplace_back("new_codes_2022.sql", codes);
  return members;
}

struct LostCase {
  TestEngine engine;
  bool crash;  // killed; else stopped in order
};

void PrintTo(const LostCase& c, std::ostream* os) {
  *os << test::EngineName(c.engine) << (c.crash ? " killed" : " stopped");
}

// Logs `q` in to the server (through `dsn` when one is given), its messages
// going to `rec`, and reads the built-in year list; true when connected.
bool Connect(TQuarnel& q, Recorder& rec, const PrivateServer& server, const std::string& dsn = "") {
  q.initDB(dsn.empty() ? server.dsn() : dsn, server.user(), server.password());
  rec.attach(q);
  q.initYearList();
  return q.isConnection();
}

class LostServerTest : public ::testing::TestWithParam<LostCase> {
 protected:
  bool connect(TQuarnel& q, const PrivateServer& server, const std::string& dsn = "") {
    return Connect(q, rec, server, dsn);
  }
  void lose(PrivateServer& server) {
    if (GetParam().crash)
      server.kill();
    else
      server.stop();
  }
  ProgramFolderScope folder;
  Recorder rec;
};

// Every check raises and reports the failure; none answers "missing" (which
// would offer a repair) or "complete".
TEST_P(LostServerTest, StateChecksNeverReadALostConnectionAsMissing) {
  PrivateServer server(GetParam().engine);
  QUARNEL_REQUIRE_DATABASE(server);
  SmallCatalogue(server);
  InjectedArchive archive(SmallArchive());
  AwayAnswers answers;
  TQuarnel q;
  ASSERT_TRUE(connect(q, server));
  ASSERT_TRUE(q.isTableVersion());
  ASSERT_EQ(q.doNewCheck(2019), rOK);
  lose(server);
  const std::vector<std::pair<const char*, std::function<void()>>> checks = {
      {"isTableVersion", [&] { q.isTableVersion(); }},
      {"doCheckIndexes", [&] { q.doCheckIndexes(); }},
      {"isUpToDate", [&] { q.isUpToDate(); }},
      {"doCheckTablesExists", [&] { q.doCheckTablesExists(); }},
      {"doNewCheck(2019)", [&] { q.doNewCheck(2019); }},
      {"doNewCheck(-1)", [&] { q.doNewCheck(-1); }},
      {"isTableFields", [&] { q.isTableFields(); }},
  };
  for (const auto& [name, check] : checks) {
    SCOPED_TRACE(name);
    rec.errors.clear();
    EXPECT_THROW(check(), TODBCException);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0].first, cuErrorDB);
  }
  EXPECT_EQ(q.getDBType(), server.engine() == TestEngine::MariaDB ? DBT_MySQL : DBT_PostgreSQL);
}

// The server goes away while the update runs: the run ends at the first
// failure with one message (no question per remaining year), answers false, and
// once the server is back the checks see what is missing.
TEST_P(LostServerTest, AnUpdateEndsAtTheFirstFailureWithOneMessage) {
  for (bool batch : {false, true}) {
    SCOPED_TRACE(batch ? "in blocks" : "statement by statement");
    rec = Recorder();
    PrivateServer server(GetParam().engine);
    QUARNEL_REQUIRE_DATABASE(server);
    SmallCatalogue(server);
    InjectedArchive archive(SmallArchive());
    AwayAnswers answers;
    const std::string dsn =
        batch && server.engine() == TestEngine::MariaDB ? server.addDataSource("OPTION=67108864") : "";
    TQuarnel q;
    ASSERT_TRUE(connect(q, server, dsn));
    q.setMultyRun(batch);
    q.setOnProcess([&](TQuarnel*, int64_t pos, int64_t max) {
      rec.progress.emplace_back(pos, max);
      if (pos == 1000) lose(server);
    });
    EXPECT_FALSE(q.doUpdate(2020));
    EXPECT_LE(answers.questions, 1) << "a question per remaining year";
    ASSERT_EQ(rec.errors.size(), 1u) << ErrorLines(rec);
    EXPECT_EQ(rec.errors[0].first, cuErrorDB);
    EXPECT_EQ(rec.progress.back().first, -100);

    server.start();
    TQuarnel again;
    ASSERT_TRUE(connect(again, server));
    EXPECT_TRUE(again.isTableVersion());
    EXPECT_FALSE(again.isUpToDate());
    EXPECT_LT(Count(again, "select count(*) from codes"), 2 + 2 * kCodesPerYear);
    EXPECT_EQ(again.doNewCheck(-1), rVersion);
  }
}

// The server goes away and comes back just before the run's first statement
// (after the run read its counter). Where the driver tells that the statement
// never reached the server (MariaDB's "server has gone away"), it runs again on
// the new connection and the run goes on; where the connection cannot tell
// whether it ran, the run ends there with one message and no later year runs
// over the gap. Either way nothing runs twice, and what the check then asks
// for gives the complete catalogue.
TEST_P(LostServerTest, AStatementThatMeetsTheConnectionBrokenRunsOnceOrEndsTheRun) {
  PrivateServer server(GetParam().engine);
  QUARNEL_REQUIRE_DATABASE(server);
  SmallCatalogue(server);
  InjectedArchive archive(SmallArchive());
  AwayAnswers answers;
  TQuarnel q;
  ASSERT_TRUE(connect(q, server));
  bool lost = false;
  q.setProcessMessages([&] {
    if (lost) return;
    lost = true;
    lose(server);
    server.start();
  });
  const bool ran = q.doUpdate(2020);
  ASSERT_TRUE(lost);
  EXPECT_EQ(answers.questions, 0);
  if (ran) {
    EXPECT_TRUE(rec.errors.empty()) << ErrorLines(rec);
  } else {
    ASSERT_EQ(rec.errors.size(), 1u) << ErrorLines(rec);
    EXPECT_EQ(rec.errors[0].first, cuErrorDB);
    EXPECT_EQ(Count(q, "select count(*) from codes where code like 'N2021.%' or code like 'N2022.%'"), 0)
        << "a later year ran over the broken one";
  }
  EXPECT_EQ(Count(q, "select count(*) - count(distinct code) from codes"), 0) << "a statement ran twice";
  const TResult check = q.doNewCheck(-1);
  EXPECT_EQ(check == rOK, ran);
  EXPECT_TRUE(q.doNewCreate(check)) << ErrorLines(rec);
  EXPECT_EQ(q.doNewCheck(-1), rOK);
  EXPECT_EQ(Count(q, "select count(distinct code) from codes"), 2 + 3 * kCodesPerYear);
}

INSTANTIATE_TEST_SUITE_P(
    Engines, LostServerTest,
    ::testing::Values(LostCase{TestEngine::PostgreSQL, false}, LostCase{TestEngine::PostgreSQL, true},
                      LostCase{TestEngine::MariaDB, false}, LostCase{TestEngine::MariaDB, true}),
    [](const auto& info) {
      return std::string(test::EngineName(info.param.engine)) + (info.param.crash ? "_Killed" : "_Stopped");
    });

// --- the window --------------------------------------------------------------

// The main window of a program started against `dsn` (in batch mode with
// `batch`), with the image list, a program folder of its own, shown and
// activated until its first checks ran.
class Program {
 public:
  Program(const std::string& dsn, const std::string& user, const std::string& password, bool batch = false) {
    test::EnsureQtApp();
    SetProgramFolderForTesting(folder_.dir().str());
    std::vector<std::string> params = {"-DSN:" + dsn, "-USR:" + user, "-PWD:" + password};
    if (batch) params.push_back("-B");
    window_ = std::make_unique<Tfrm_QuarnelMain>(params);
    images_ = std::make_unique<TData_Quarnel>();
    window_->show();
    window_->activateWindow();
    settle();
  }
  ~Program() {
    window_.reset();
    images_.reset();
    SetProgramFolderForTesting("");
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  Tfrm_QuarnelMain& w() { return *window_; }
  TQuarnel& engine() { return *window_->Engine(); }
  // Lets the event loop run until the first activation and any action are done.
  void settle() {
    QElapsedTimer clock;
    clock.start();
    while ((window_->bCheckNeedOfUpdate || window_->ActionRunning()) && clock.elapsed() < 10000) {
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      QThread::msleep(5);
    }
    QApplication::processEvents();
  }
  // The message the window shows is none of those that call the catalogues current.
  bool showsCurrent() {
    return window_->lastText == engine().getMessage(cuUpToDate, "") ||
           window_->lastText == engine().getMessage(cuOK, "");
  }
  bool offersRepair() const {
    return window_->btnReorganize->isEnabled() || window_->btnTableReorganize->isEnabled();
  }

 private:
  ProgramFolderScope folder_;
  std::unique_ptr<Tfrm_QuarnelMain> window_;
  std::unique_ptr<TData_Quarnel> images_;
};

// The server stops after the window offered the update: the update fails with
// the connection's message, and no repair is offered on it.
TEST_P(LostServerTest, TheWindowOffersNoRepairOnALostConnection) {
  PrivateServer server(GetParam().engine);
  QUARNEL_REQUIRE_DATABASE(server);
  SmallCatalogue(server);
  InjectedArchive archive(SmallArchive());
  AwayAnswers answers;
  Program program(server.dsn(), server.user(), server.password());
  Tfrm_QuarnelMain& w = program.w();
  ASSERT_TRUE(w.btnUpdate->isEnabled());
  ASSERT_EQ(w.lastText, program.engine().getMessage(cuMake, ""));
  lose(server);
  w.btnUpdate->click();
  program.settle();
  EXPECT_FALSE(program.offersRepair());
  EXPECT_FALSE(program.showsCurrent());
  EXPECT_EQ(w.lastText, program.engine().getMessage(cuError, ""));
  EXPECT_NE(w.errTexte.find("Es kann keine Verbindung zum CORVANE-Katalog hergestellt werden."),
            std::string::npos)
      << w.errTexte;
  EXPECT_TRUE(w.btnClose->isEnabled());
}

// The layer's clock, moved on by the test past the idle check's period.
class IdleClock {
 public:
  IdleClock() { SetODBCClockForTesting(&Now); }
  ~IdleClock() {
    SetODBCClockForTesting(nullptr);
    offset() = std::chrono::milliseconds(0);
  }
  IdleClock(const IdleClock&) = delete;
  IdleClock& operator=(const IdleClock&) = delete;
  void advance(std::chrono::milliseconds by) { offset() += by; }

 private:
  static std::chrono::milliseconds& offset() {
    static std::chrono::milliseconds o{0};
    return o;
  }
  static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now() + offset(); }
};

// The server goes away and comes back while the window waits for the click.
// After a pause the update finds the connection gone before it sends anything,
// connects again and runs every year once. Clicked at once, the run's first
// read (of the counter that numbers codes) meets the broken connection; a read
// can be made again, and nothing uncommitted went with the connection, so it
// connects again too, and every year runs once: no message, no later year over
// a gap, and the catalogue is current.
TEST_P(LostServerTest, AnUpdateAfterTheServerCameBackRunsEveryYearOnce) {
  for (bool pause : {true, false}) {
    SCOPED_TRACE(pause ? "clicked after a pause" : "clicked at once");
    PrivateServer server(GetParam().engine);
    QUARNEL_REQUIRE_DATABASE(server);
    SmallCatalogue(server);
    InjectedArchive archive(SmallArchive());
    AwayAnswers answers;
    IdleClock clock;
    Program program(server.dsn(), server.user(), server.password());
    Tfrm_QuarnelMain& w = program.w();
    TQuarnel& engine = program.engine();
    ASSERT_TRUE(w.btnUpdate->isEnabled());
    lose(server);
    server.start();
    if (pause) clock.advance(kConnectionCheckAfterIdle);
    w.btnUpdate->click();
    program.settle();
    EXPECT_EQ(w.lastText, engine.getMessage(cuOK, "")) << w.errTexte;
    EXPECT_EQ(w.errTexte.find(engine.getMessage(cuErrorDB, "").substr(0, 20)), std::string::npos)
        << w.errTexte;
    EXPECT_EQ(Count(engine, "select count(*) from codes"), 2 + 3 * kCodesPerYear);
    EXPECT_EQ(Count(engine, "select count(distinct code) from codes"), 2 + 3 * kCodesPerYear);
    EXPECT_EQ(engine.doNewCheck(-1), rOK);
    EXPECT_EQ(answers.questions, 0);
    EXPECT_TRUE(answers.boxes.empty()) << answers.boxes.front();
  }
}

// --- a block of statements in flight -----------------------------------------

// In batch mode the server ends the session (KILL CONNECTION), or stops, while
// a block of statements is in flight: its first statements have run and a later
// one is still running (a trigger holds it in SLEEP() until then). The run ends
// with one message, the lost connection's: no line is reported as a wrong
// statement, no later year runs, nothing runs twice; and the connection is
// repaired for what follows, which finds the rows missing.
TEST(BlockInFlightTest, ALostConnectionEndsTheBatchUpdateWithOneMessageAndNothingTwice) {
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "server stopped" : "session killed");
    ProgramFolderScope folder;
    PrivateServer server(TestEngine::MariaDB);
    QUARNEL_REQUIRE_DATABASE(server);
    SmallCatalogue(server);
    server.clientExec(
        "create trigger slow before insert on codes for each row "
        "set @x = if(new.code = 'N2020.700', sleep(60), 0);");
    InjectedArchive archive(SmallArchive());
    AwayAnswers answers;
    IdleClock clock;
    TQuarnel q;
    Recorder rec;
    ASSERT_TRUE(Connect(q, rec, server, server.addDataSource("OPTION=67108864")));
    q.setMultyRun(true);
    // Ends the session or stops the server once the held statement sleeps (when
    // it never does, the block runs to its end and the test fails).
    std::thread ender([&] { server.endSleepingSession(stop, std::chrono::seconds(30)); });
    EXPECT_FALSE(q.doUpdate(2020));
    ender.join();
    ASSERT_EQ(rec.errors.size(), 1u) << ErrorLines(rec);
    EXPECT_EQ(rec.errors[0].first, cuErrorDB);
    EXPECT_EQ(answers.questions, stop ? 1 : 0);
    EXPECT_TRUE(answers.boxes.empty()) << answers.boxes.front();
    EXPECT_EQ(q.DBConnect()->DatabaseOpen(), !stop);

    if (stop) {
      server.start();
      clock.advance(kReconnectQuietPeriod);
    }
    server.clientExec("drop trigger slow;");
    auto count = [&](const std::string& where) {
      return server.clientExec("select count(*) from codes where " + where + ";");
    };
    EXPECT_EQ(server.clientExec("select count(*) - count(distinct code) from codes;"), "0\n")
        << "a statement ran twice";
    // Auto-commit kept the codes before the one held in the trigger; the block's rest never ran.
    EXPECT_EQ(count("code like 'N2020.%'"), "700\n");
    EXPECT_EQ(count("code like 'N2021.%' or code like 'N2022.%'"), "0\n") << "a later year ran";
    // The engine's own connection serves what follows.
    EXPECT_EQ(q.doNewCheck(-1), rVersion);
    EXPECT_TRUE(q.DBConnect()->DatabaseOpen());
  }
}

// --- runs interrupted by a crash ----------------------------------------------

// The catalogue as it stood complete in `year` (a generated baseline), and the
// full data set in tables of its own beside it.
void BaselineCatalogue(const PrivateServer& server, int year) {
  server.clientExec(CatalogTablesSql(server.engine()));
  ClientRun(server, test::ReadFileBytes(catalog::BaselineVersionFile(year)) +
                        test::ReadFileBytes(catalog::BaselineCodesFile(year)));
  LoadFullDataTables(server);
}

// A window that offers the rebuild: it must not call the catalogues current,
// and the rebuild ends with the full data set, without a message box.
void FollowTheOfferedRebuild(Program& program, TestEngine e, const AwayAnswers& answers) {
  Tfrm_QuarnelMain& w = program.w();
  TQuarnel& engine = program.engine();
  EXPECT_FALSE(program.showsCurrent());
  EXPECT_EQ(w.lastText, engine.getMessage(cuReorganize, ""));
  ASSERT_TRUE(w.btnReorganize->isEnabled());
  w.btnReorganize->click();
  program.settle();
  EXPECT_EQ(w.lastText, engine.getMessage(cuOK, ""));
  std::string keys;
  EXPECT_EQ(RowsDifferingFromFullData(engine, e, false, &keys), 0) << keys;
  EXPECT_TRUE(engine.isUpToDate());
  EXPECT_EQ(engine.doNewCheck(-1), rOK);
  EXPECT_TRUE(answers.boxes.empty()) << answers.boxes.front();
}

struct InterruptCase {
  TestEngine engine;
  int year;    // the year in whose middle the server is killed
  bool batch;  // the killed run sends blocks of statements
};

void PrintTo(const InterruptCase& c, std::ostream* os) {
  *os << test::EngineName(c.engine) << " killed in " << c.year << (c.batch ? " (blocks)" : "");
}

class InterruptedUpdateTest : public ::testing::TestWithParam<InterruptCase> {
 protected:
  ProgramFolderScope folder;
};

// The built-in archive from the 2022 baseline; the server is killed in the
// middle of a year. Started again, the window never shows the catalogues as
// current while rows are missing, and what it offers, followed to the end,
// gives the full data set.
TEST_P(InterruptedUpdateTest, TheWindowNeverShowsTheCataloguesCurrentWhileRowsAreMissing) {
  ASSERT_TRUE(catalog::kCatalogBaselinesGenerated) << "this build packs real scripts without baselines";
  const InterruptCase& c = GetParam();
  PrivateServer server(c.engine);
  QUARNEL_REQUIRE_DATABASE(server);
  BaselineCatalogue(server, 2022);
  AwayAnswers answers;
  const std::string dsn =
      server.engine() == TestEngine::MariaDB ? server.addDataSource("OPTION=67108864") : server.dsn();
  {
    TQuarnel q;
    Recorder rec;
    ASSERT_TRUE(Connect(q, rec, server, c.batch ? dsn : ""));
    ASSERT_TRUE(q.isTableVersion());
    q.doCheckIndexes();
    q.setMultyRun(c.batch);
    // Killed some 20,000 statements into the year.
    const int64_t at = (c.year == 2023 ? 0 : q.Yearlist().CountOfYear(2023)) + 20000;
    q.setOnProcess([&](TQuarnel*, int64_t pos, int64_t) {
      if (pos >= at && server.running()) server.kill();
    });
    EXPECT_FALSE(q.doUpdate(2023));
  }
  server.start();

  // Started again, in batch mode (the machine's time goes to the blocks).
  Program program(dsn, server.user(), server.password(), true);
  Tfrm_QuarnelMain& w = program.w();
  TQuarnel& engine = program.engine();
  EXPECT_EQ(engine.dbYear(), c.year) << "the year's edition rows were committed before the crash";
  EXPECT_FALSE(program.showsCurrent());
  if (c.year < engine.lastYear()) {
    // The update is offered; it runs the later years, and the check after it
    // finds the rows the interrupted year lacks.
    ASSERT_TRUE(w.btnUpdate->isEnabled());
    EXPECT_EQ(w.lastText, engine.getMessage(cuMake, ""));
    w.btnUpdate->click();
    program.settle();
  }
  FollowTheOfferedRebuild(program, c.engine, answers);
}

INSTANTIATE_TEST_SUITE_P(Engines, InterruptedUpdateTest,
                         ::testing::Values(InterruptCase{TestEngine::MariaDB, 2023, false},
                                           InterruptCase{TestEngine::MariaDB, 2024, false},
                                           InterruptCase{TestEngine::MariaDB, 2024, true},
                                           InterruptCase{TestEngine::PostgreSQL, 2023, false},
                                           InterruptCase{TestEngine::PostgreSQL, 2024, false},
                                           InterruptCase{TestEngine::PostgreSQL, 2024, true}),
                         [](const auto& info) {
                           return std::string(test::EngineName(info.param.engine)) + "_KilledIn" +
                                  std::to_string(info.param.year) + (info.param.batch ? "_Blocks" : "");
                         });

struct RefillCase {
  TestEngine engine;
  bool createAndFill;  // the tables made anew; else the rows of the existing ones replaced
};

void PrintTo(const RefillCase& c, std::ostream* os) {
  *os << test::EngineName(c.engine) << (c.createAndFill ? " create-and-fill" : " rebuild");
}

class InterruptedRefillTest : public ::testing::TestWithParam<RefillCase> {
 protected:
  ProgramFolderScope folder;
};

// The full data set is written again and the server killed some 20,000 code
// rows into it. Started again, the window never shows the catalogues as current
// with the codes cut, and the rebuild it offers gives the full data set.
TEST_P(InterruptedRefillTest, TheWindowNeverShowsTheCataloguesCurrentWhileRowsAreMissing) {
  ASSERT_TRUE(catalog::kCatalogBaselinesGenerated) << "this build packs real scripts without baselines";
  const RefillCase& c = GetParam();
  PrivateServer server(c.engine);
  QUARNEL_REQUIRE_DATABASE(server);
  BaselineCatalogue(server, 2023);
  AwayAnswers answers;
  {
    TQuarnel q;
    Recorder rec;
    ASSERT_TRUE(Connect(q, rec, server));
    q.setOnProcess([&](TQuarnel*, int64_t pos, int64_t) {
      if (pos >= 20000 && server.running()) server.kill();
    });
    EXPECT_FALSE(c.createAndFill ? q.doCreateAndFill() : q.doNewCreate(rVersion));
    EXPECT_FALSE(server.running()) << "the refill ended before the server was killed";
  }
  server.start();

  Program program(server.dsn(), server.user(), server.password());
  FollowTheOfferedRebuild(program, c.engine, answers);
}

INSTANTIATE_TEST_SUITE_P(Engines, InterruptedRefillTest,
                         ::testing::Values(RefillCase{TestEngine::MariaDB, false},
                                           RefillCase{TestEngine::MariaDB, true},
                                           RefillCase{TestEngine::PostgreSQL, false},
                                           RefillCase{TestEngine::PostgreSQL, true}),
                         [](const auto& info) {
                           return std::string(test::EngineName(info.param.engine)) +
                                  (info.param.createAndFill ? "_CreateAndFill" : "_Rebuild");
                         });

}  // namespace
}  // namespace quarnel::enginetest
