#include "UnitConnectKovaMain.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "ProgramFolder.h"
#include "ScriptedAnswerer.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "cvIO.h"
#include "cvodbc32.h"
#include "gblDatabase.h"

namespace quarnel {
namespace {

using test::TempDir;
using test::WriteFileBytes;

// Points ODBCSYSINI at a folder of the test's own for the test's lifetime.
class SystemOdbcIni {
 public:
  explicit SystemOdbcIni(const std::string& text) {
    const char* old = std::getenv("ODBCSYSINI");
    if (old) old_ = old;
    hadOld_ = old != nullptr;
    WriteFileBytes(dir_ / "odbc.ini", text);
    setenv("ODBCSYSINI", dir_.str().c_str(), 1);
  }
  ~SystemOdbcIni() {
    if (hadOld_)
      setenv("ODBCSYSINI", old_.c_str(), 1);
    else
      unsetenv("ODBCSYSINI");
  }

 private:
  TempDir dir_;
  std::string old_;
  bool hadOld_ = false;
};

const char* const kIni =
    "[ODBC Data Sources]\n"
    "KOVAMAIN = MariaDB\n"
    "\n"
    "[ODBC]\n"
    "Trace = No\n"
    "\n"
    "[KOVAMAIN]\n"
    "Driver = MariaDB\n"
    "UID = kovauser\n"
    "PWD = kovapass\n"
    "\n"
    "; a comment\n"
    "[Codes]\n"
    "Driver=MariaDB\n"
    "[kova_test]\n"
    "Driver = SQLite3\n"
    "uid=nur_user\n"
    "[xKOVAy]\n"
    "Driver = SQLite3\n"
    "[kovamain]\n"
    "Driver = again\n";

TEST(ConnectKovaMain, ReadsTheSystemDataSourcesOfUnixOdbc) {
  SystemOdbcIni ini(kIni);
  EXPECT_EQ(SystemDataSourceNames(), (std::vector<std::string>{"KOVAMAIN", "Codes", "kova_test", "xKOVAy"}));
  EXPECT_EQ(SystemDataSourceValue("kovamain", "uid"), "kovauser");
  EXPECT_EQ(SystemDataSourceValue("KOVA_TEST", "PWD"), "");
  EXPECT_EQ(SystemDataSourceValue("missing", "UID"), std::nullopt);
  EXPECT_EQ(SystemDataSourceValue("ODBC", "Trace"), std::nullopt);
}

TEST(ConnectKovaMain, EveryReaderTakesDataSourceNamesFromUtf8) {
  const struct {
    const char* line;
    std::optional<std::string> name;
  } cases[] = {
      {"[KovaMain]", "KovaMain"},
      {"  [ Kova\xC3\x84rzte ]  \r", "Kova\xC4rzte"},
      {"[Kova\xE4\xB8\xAD]", std::nullopt},  // no place in Windows-1252
      {"[Kova\xC4rzte]", std::nullopt},      // not UTF-8
      {"[]", ""},
      {"[ohne Ende", std::nullopt},
      {"UID = x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ODBCIniSectionName(c.line), c.name) << c.line;

  SystemOdbcIni ini(
      "[Kova\xC3\x84rzte]\nUID = J\xC3\xBCrgen\n"
      "[Kova\xE4\xB8\xAD]\nUID = fremd\nPWD = fremd\n"
      "[codes]\n");
  const std::vector<std::string> names = {"Kova\xC4rzte", "codes"};
  EXPECT_EQ(SystemDataSourceNames(), names);
  EXPECT_EQ(ReadODBCDataSourceNames(SystemODBCIniPath()), names);
  EXPECT_EQ(SystemDataSourceValue("kova\xE4rzte", "uid"), std::nullopt) << "only ASCII letters fold";
  EXPECT_EQ(SystemDataSourceValue("kova\xC4rzte", "uid"), "J\xFCrgen");
  EXPECT_EQ(SystemDataSourceValue("kova\xC4rzte", "pwd"), "") << "the next section's values are its own";

  test::EnsureQtApp();
  TFormConnectKovaMain form;
  form.FillDataSourceCB();
  ASSERT_EQ(form.cbbDataSource->count(), 1);
  EXPECT_EQ(form.cbbDataSource->itemText(0), QStringLiteral("Kova\u00C4rzte"));
}

TEST(ConnectKovaMain, ListsOnlyKovaSourcesAndFillsUserAndPasswordFromTheChoice) {
  test::EnsureQtApp();
  SystemOdbcIni ini(kIni);
  TFormConnectKovaMain form;
  form.FillDataSourceCB();
  ASSERT_EQ(form.cbbDataSource->count(), 3);
  EXPECT_EQ(form.cbbDataSource->itemText(0), "KOVAMAIN");
  EXPECT_EQ(form.cbbDataSource->itemText(1), "kova_test");
  EXPECT_EQ(form.cbbDataSource->itemText(2), "xKOVAy");
  EXPECT_EQ(form.cbbDataSource->currentIndex(), -1) << "nothing is chosen until the user chooses";
  EXPECT_EQ(form.edtPW->echoMode(), QLineEdit::Password);

  form.cbbDataSource->setCurrentIndex(0);
  EXPECT_EQ(form.edtUser->text(), "kovauser");
  EXPECT_EQ(form.edtPW->text(), "kovapass");
  EXPECT_EQ(form.edtPW->displayText(), "********");
  form.cbbDataSource->setCurrentIndex(1);  // a section without PWD empties the password
  EXPECT_EQ(form.edtUser->text(), "nur_user");
  EXPECT_EQ(form.edtPW->text(), "");

  form.FillDataSourceCB();  // the list is not emptied first
  EXPECT_EQ(form.cbbDataSource->count(), 6);
  EXPECT_EQ(form.cbbDataSource->currentIndex(), 1);
}

TEST(ConnectKovaMain, WithoutAKovaSourceAnswersNoneWithoutAsking) {
  test::EnsureQtApp();
  test::ScriptedAnswerer answers;
  SystemOdbcIni ini("[Codes]\nDriver=x\n");
  TFormConnectKovaMain form;
  EXPECT_EQ(form.GetKovaMainConnection(), nullptr);
  EXPECT_TRUE(answers.seen().empty());
}

TEST(ConnectKovaMain, CancelOrOkWithoutAChoiceAmongSeveralAnswersNone) {
  test::EnsureQtApp();
  SystemOdbcIni ini(kIni);
  for (int result : {mrCancel, mrOk}) {
    test::ScriptedAnswerer answers;
    TFormConnectKovaMain form;
    answers.expect([&](TDialogRequest& r) {
      EXPECT_EQ(r.dialog, "FormConnectKovaMain");
      EXPECT_EQ(r.form, &form);
      return result;
    });
    EXPECT_EQ(form.GetKovaMainConnection(), nullptr);
    EXPECT_EQ(answers.pending(), 0u);
  }
}

// Adds data sources to this process's odbc.ini (the one TestDatabase set up).
void AddDataSource(const std::string& name, const std::string& body) {
  auto path = std::filesystem::path(test::ProcessOdbcFolder()) / "odbc.ini";
  WriteFileBytes(path, test::ReadFileBytes(path) + "\n[" + name + "]\n" + body);
}

// A program folder whose settings file holds the default login "dba".
struct ProgramWithDefaults {
  TempDir dir;
  ProgramWithDefaults() {
    WriteFileBytes(dir / "Quarnel.ini",
                   "[Defaults]\r\nDataSource=codes\r\nUser=dba\r\nPassword=" + test::TestPassword() + "\r\n");
    SetProgramFolderForTesting(dir.str());
    SetExecutablePathForTesting(dir.str());
  }
};

std::string SqliteBody(const test::TestDatabase& db) {
  return "Driver=SQLite3\nDatabase=" + db.databaseName() + "\n";
}

TEST(ConnectKovaMain, TakesTheOnlyKovaSourceSilentlyAsDba) {
  test::EnsureQtApp();
  ProgramWithDefaults program;
  test::ScriptedAnswerer answers;
  test::TestDatabase db(test::TestEngine::SQLite);
  QUARNEL_REQUIRE_DATABASE(db);
  AddDataSource("Kova_Only", SqliteBody(db) + "UID=jemand\nPWD=anders\n");
  TFormConnectKovaMain form;
  auto connection = form.GetKovaMainConnection();
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(connection->DatabaseOpen());
  EXPECT_EQ(connection->fDataSource, "Kova_Only");
  EXPECT_EQ(connection->fUID, "dba") << "the section's user is not taken without a choice";
  EXPECT_TRUE(answers.seen().empty());
}

TEST(ConnectKovaMain, ADataSourceWithAnUmlautInItsNameConnects) {
  test::EnsureQtApp();
  ProgramWithDefaults program;
  test::ScriptedAnswerer answers;
  test::TestDatabase db(test::TestEngine::SQLite);
  QUARNEL_REQUIRE_DATABASE(db);
  AddDataSource("Kova\xC3\x84rzte", SqliteBody(db));  // odbc.ini is UTF-8
  TFormConnectKovaMain form;
  auto connection = form.GetKovaMainConnection();
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(connection->DatabaseOpen());
  EXPECT_EQ(connection->fDataSource, "Kova\xC4rzte");
  EXPECT_TRUE(answers.seen().empty());
}

TEST(ConnectKovaMain, AsksAmongSeveralAndAgainAfterAFailedAttempt) {
  test::EnsureQtApp();
  test::ScriptedAnswerer answers;
  test::TestDatabase db(test::TestEngine::SQLite);
  QUARNEL_REQUIRE_DATABASE(db);
  AddDataSource("kova_broken", "Driver=NoSuchDriverForQuarnelTests\nUID=broken_user\n");
  AddDataSource("KOVA_GOOD", SqliteBody(db));
  TFormConnectKovaMain form;
  answers.expect([&](TDialogRequest& r) {
    EXPECT_EQ(r.dialog, "FormConnectKovaMain");
    EXPECT_EQ(form.cbbDataSource->count(), 2);
    form.cbbDataSource->setCurrentIndex(0);  // the broken one; its user comes from its section
    EXPECT_EQ(form.edtUser->text(), "broken_user");
    return mrOk;
  });
  answers.expect(mrIgnore);  // the connection layer's retry question
  answers.expect([&](TDialogRequest&) {
    EXPECT_EQ(form.cbbDataSource->currentIndex(), 0) << "the previous entries stay";
    EXPECT_EQ(form.edtUser->text(), "broken_user");
    form.cbbDataSource->setCurrentIndex(1);
    form.edtUser->setText("dba");
    form.edtPW->setText("secret");
    return mrOk;
  });
  auto connection = form.GetKovaMainConnection();
  EXPECT_EQ(answers.pending(), 0u);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(connection->fDataSource, "KOVA_GOOD");
}

TEST(ConnectKovaMain, CancelAfterAFailedAttemptAnswersNone) {
  test::EnsureQtApp();
  test::ScriptedAnswerer answers;
  test::TestDatabase db(test::TestEngine::SQLite);
  QUARNEL_REQUIRE_DATABASE(db);
  AddDataSource("kova_broken", "Driver=NoSuchDriverForQuarnelTests\n");
  TFormConnectKovaMain form;
  answers.expect(mrIgnore);  // the silent single choice fails
  answers.expect(mrCancel);  // the dialog comes back; the user gives up
  EXPECT_EQ(form.GetKovaMainConnection(), nullptr);
  EXPECT_EQ(answers.pending(), 0u);
  EXPECT_EQ(answers.seen().back().dialog, "FormConnectKovaMain");
}

}  // namespace
}  // namespace quarnel
