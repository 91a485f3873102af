// The catalogue tool as a whole against a MariaDB catalogue at the generated
// 2019 baseline: the main window runs the built-in archive's update to its
// newest year, and the built executable starts, shows its window and ends.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProgressBar>
#include <QThread>

#include "CatalogBaselines.h"
#include "FQuarnelMain.h"
#include "F_QuarnelData.h"
#include "ProgramFolder.h"
#include "ScriptedAnswerer.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "WidgetText.h"
#include "cvIO.h"

namespace quarnel {
namespace {

using test::TestDatabase;
using test::TestEngine;

// The catalogue tables as the product creates them on MariaDB, filled with the
// generated baseline of `year`.
void LoadBaseline(const TestDatabase& db, int year) {
  ASSERT_TRUE(catalog::kCatalogBaselinesGenerated) << "this build packs real scripts without baselines";
  db.clientExec(
      "CREATE TABLE codes (nr INTEGER NOT NULL AUTO_INCREMENT, Code varchar(32) DEFAULT NULL,"
      " Name varchar(1024) DEFAULT NULL, Bemerkung varchar(256) DEFAULT NULL, fVersion integer DEFAULT NULL,"
      " fVersionbis integer DEFAULT NULL, PRIMARY KEY (nr));\n"
      "CREATE TABLE `version` (nr integer NOT NULL, Name varchar(128) DEFAULT NULL, fKatalog integer DEFAULT "
      "NULL,"
      " jahr integer DEFAULT NULL, PRIMARY KEY (nr));\n");
  db.clientExec("START TRANSACTION;\n" + test::ReadFileBytes(catalog::BaselineVersionFile(year)) +
                test::ReadFileBytes(catalog::BaselineCodesFile(year)) + "\nCOMMIT;\n");
}

// The last number in the client's answer to a one-value query.
long long Value(const TestDatabase& db, const std::string& sql) {
  std::string out = db.clientExec(sql);
  size_t end = out.find_last_of("0123456789");
  if (end == std::string::npos) return -1;
  size_t begin = out.find_last_not_of("0123456789", end);
  return std::atoll(out.substr(begin == std::string::npos ? 0 : begin + 1, end - begin).c_str());
}

bool WaitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(5);
  }
  return true;
}

std::string Text(const QString& s) { return FromDisplayText(s).value_or("?"); }

TEST(Program, TheWindowUpdatesTheBuiltInCataloguesFrom2019To2024) {
  test::EnsureQtApp();
  test::ScriptedAnswerer answers;
  TestDatabase db(TestEngine::MariaDB);
  QUARNEL_REQUIRE_DATABASE(db);
  LoadBaseline(db, 2019);
  test::TempDir program;
  test::WriteFileBytes(program / "Quarnel.ini", "[Defaults]\r\nPassword=" + db.password() + "\r\n");
  SetExecutablePathForTesting(program.str());
  SetProgramFolderForTesting(program.str());

  auto window = std::make_unique<Tfrm_QuarnelMain>(
      std::vector<std::string>{"-DSN:" + db.dsn(), "-USR:" + db.user(), "-PWD:" + db.password()});
  TData_Quarnel images;
  Tfrm_QuarnelMain& w = *window;
  w.show();
  w.activateWindow();
  ASSERT_TRUE(WaitFor([&] { return !w.bCheckNeedOfUpdate && !w.ActionRunning(); }));
  QApplication::processEvents();
  TQuarnel& engine = *w.Engine();
  EXPECT_EQ(Text(w.lbl_Caption->text()), "CORVANE-Kataloge bis 2024 aktualisieren");
  ASSERT_TRUE(w.btnUpdate->isEnabled());
  EXPECT_FALSE(w.btn_print->isEnabled());
  EXPECT_EQ(w.lastText, engine.getMessage(cuMake, ""));
  EXPECT_EQ(engine.Data.Version, "2019 ==> 2024");

  std::vector<int> values;
  QObject::connect(w.pgr_status, &QProgressBar::valueChanged, [&](int v) { values.push_back(v); });
  w.btnUpdate->click();

  ASSERT_GE(values.size(), 50u) << "the bar moves while the scripts run";
  EXPECT_EQ(values.front(), 1);
  for (size_t i = 1; i < values.size(); ++i) EXPECT_GE(values[i], values[i - 1]);
  EXPECT_GE(values.back(), 95);
  EXPECT_EQ(Text(w.lbl_Status->text()), "100% erledigt");
  EXPECT_TRUE(w.pnl_Status->isHidden());
  EXPECT_EQ(w.lastText, engine.getMessage(cuOK, ""));
  EXPECT_TRUE(w.errTexte.empty()) << w.errTexte;
  EXPECT_TRUE(w.btnClose->isEnabled());
  EXPECT_TRUE(w.btn_print->isEnabled());
  EXPECT_FALSE(w.btnUpdate->isEnabled());
  EXPECT_EQ(Value(db, "select max(jahr) from version;"), 2024);
  EXPECT_EQ(Value(db, "select count(*) from version;"), 48);
  EXPECT_EQ(Value(db, "select count(*) from codes;"), 102209);
  EXPECT_TRUE(answers.seen().empty());

  window.reset();
  SetExecutablePathForTesting("");
  SetProgramFolderForTesting("");
}

TEST(Program, TheExecutableStartsAgainstTheCataloguesAndEndsWithExitCodeZero) {
  TestDatabase db(TestEngine::MariaDB);
  QUARNEL_REQUIRE_DATABASE(db);
  LoadBaseline(db, 2019);
  QProcess quarnel;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("QUARNEL_TEST_CLOSE_AFTER_MS", "1500");
  quarnel.setProcessEnvironment(env);
  quarnel.setProcessChannelMode(QProcess::ForwardedChannels);
  quarnel.start(QUARNEL_EXE, {QString::fromStdString("-DSN:" + db.dsn()), "-USR:dba",
                              QString::fromStdString("-PWD:" + db.password())});
  ASSERT_TRUE(quarnel.waitForStarted(10000));
  ASSERT_TRUE(quarnel.waitForFinished(120000)) << "the window did not close";
  EXPECT_EQ(quarnel.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(quarnel.exitCode(), 0);
  // It connected (the indexes of codes exist now) and changed no catalogue row.
  EXPECT_NE(db.clientExec("SHOW INDEX FROM codes;").find("Codes_01"), std::string::npos);
  EXPECT_EQ(Value(db, "select max(jahr) from version;"), 2019);
}

}  // namespace
}  // namespace quarnel
