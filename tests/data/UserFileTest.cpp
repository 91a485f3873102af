/*
 * Checks the Active-Directory settings kept in RUNTIME.INI. LadeINIDaten fills the userfile_
 * globals from the file and writes back the keys that are missing. A failing store is reported in
 * a message box, and UserFile_Initialize connects the settings store before the settings are read.
 * ProgramFolder makes a temporary folder the executable folder, the current folder and the parent
 * of the system settings folder, with no command line and an empty folder cache, so the settings
 * file is found there. The start-section tests use StartupFolder and scripted dialog answers, and
 * the server tests run against PostgreSQL and MariaDB.
 */
#include "UserFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "IniFilesEx2.h"
#include "IniFilesEx2DB.h"
#include "ScriptedAnswerer.h"
#include "StartupFolder.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "Waiting.h"
#include "cvIO.h"
#include "cvIO_SettingsFolder.h"
#include "cvUtils.h"

namespace quarnel::test {
namespace {

class ProgramFolder {
 public:
  ProgramFolder() {
    SetExecutablePathForTesting(dir_.str());
    CurrentDir = dir_.str();
    setenv("KOVA_SYSCONFDIR", (dir_ / "sys").c_str(), 1);
    // An empty command line and a cleared cache make GetINIPath choose the settings folder anew,
    // inside this folder.
    SetCommandLine({});
    Clear_GetINIPath_Path();
  }
  ~ProgramFolder() {
    SetExecutablePathForTesting("");
    unsetenv("KOVA_SYSCONFDIR");
  }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }

 private:
  TempDir dir_;
};

TEST(UserFile, MissingKeysAreWrittenBackWithTheirDefaults) {
  ProgramFolder f;
  // The name is in lower case, and the expectation below reads this same file back with the added
  // keys.
  WriteFileBytes(f / "runtime.ini", "[Active-Directory]\r\nuseLDAP=1\r\nRecursiveGroups=0\r\n");
  LadeINIDaten();
  EXPECT_EQ(userfile_domaine, "");
  EXPECT_EQ(userfile_dc, "");
  EXPECT_TRUE(userfile_DeleteByRefreshingADGoups);
  EXPECT_FALSE(userfile_chkAD_Local_Groups);
  EXPECT_EQ(userfile_ad_emaildomain, kDefaultEmailDomain);
  EXPECT_TRUE(userfile_LDAP);
  EXPECT_FALSE(userfile_RecursiveGroups);
  EXPECT_FALSE(userfile_AD_Debug);
  // Keys already present keep their place; the missing ones follow in a fixed order with their
  // defaults, and the section ends with a blank line.
  EXPECT_EQ(ReadFileBytes(f / "runtime.ini"),
            std::string("[Active-Directory]\r\nuseLDAP=1\r\nRecursiveGroups=0\r\nDomain=\r\nDC=\r\n"
                        "DeleteByRefreshingADGoups=1\r\nchkAD_Local_Groups=0\r\nemaildomain=") +
                kDefaultEmailDomain + "\r\nDebug=0\r\n\r\n");
}

TEST(UserFile, CompleteSettingsAreReadAndTheFileStaysAsItIs) {
  ProgramFolder f;
  const std::string text =
      "[Active-Directory]\r\nDomain=corp\r\nDC=dc1\r\nDeleteByRefreshingADGoups=0\r\nchkAD_Local_Groups=1\r\n"
      "emaildomain=corp.example\r\nuseLDAP=0\r\nDebug=1\r\n";
  WriteFileBytes(f / "RUNTIME.INI", text);
  LadeINIDaten();
  EXPECT_EQ(userfile_domaine, "corp");
  EXPECT_EQ(userfile_dc, "dc1");
  EXPECT_FALSE(userfile_DeleteByRefreshingADGoups);
  EXPECT_TRUE(userfile_chkAD_Local_Groups);
  EXPECT_EQ(userfile_ad_emaildomain, "corp.example");
  // RecursiveGroups is absent from the file yet reads as true, and the file stays unchanged, so a
  // missing RecursiveGroups is not written back.
  EXPECT_TRUE(userfile_RecursiveGroups);
  EXPECT_TRUE(userfile_AD_Debug);
  EXPECT_EQ(ReadFileBytes(f / "RUNTIME.INI"), text);
}

TEST(UserFile, AnErrorIsReportedInAMessageBox) {
  ProgramFolder f;
  TIniFileEx2StoreSteps steps;
  // Every load of a settings file through the store throws.
  steps.Load = [](TIniFileEx2&, const std::string&) -> bool { throw std::runtime_error("store down"); };
  SetIniFileEx2StoreSteps(steps);
  ScriptedAnswerer answers;
  answers.expect(1);
  userfile_domaine = "before";
  LadeINIDaten();
  ASSERT_EQ(answers.seen().size(), 1u);
  EXPECT_EQ(answers.seen()[0].dialog, "MessageBox");
  // The exception's text follows a fixed prefix; the globals keep their earlier values, and no
  // file is created.
  EXPECT_EQ(answers.seen()[0].text, "eruserLadeINI>0<:store down");
  EXPECT_EQ(userfile_domaine, "before");
  EXPECT_FALSE(std::filesystem::exists(f / "RUNTIME.INI"));
  // Restores the default store steps so later tests load files normally.
  SetIniFileEx2StoreSteps({});
}

TEST(UserFile, TheStartSectionEndsTheProgramWhenTheStoreCannotConnect) {
  StartupFolder f;
  f.WriteMainDatabase("quarnel_no_such_source");
  ScriptedAnswerer answers;
  answers.expect(mrIgnore);  // the driver's connect fails: the layer asks
  answers.expect(mrOk);      // the registry's message
  answers.expect(mrOk);      // the store's message
  // The halt comes as an EProgramHalt exception after all three dialogs; the last dialog shown is
  // the store's connection message.
  EXPECT_THROW(UserFile_Initialize(), EProgramHalt);
  EXPECT_EQ(answers.seen().back().text,
            "Verbindung zur Datenbank konnte nicht hergestellt werden (TIniFileEx2DB).");
  EXPECT_FALSE(std::filesystem::exists(f / "RUNTIME.INI")) << "nothing after the halt runs";
  // A pending() count of zero means every scripted answer was used.
  EXPECT_EQ(answers.pending(), 0u);
}

TEST(UserFile, AnOptionFileThatCannotBeReadIsToldOnceAndTheStartGoesOnWithoutTheStore) {
  StartupFolder f;
  // A main database that cannot be reached: were it connected to, the start would end.
  f.WriteMainDatabase("quarnel_no_such_source");
  // A FIFO takes the place of the option file; reading it the usual way would block waiting for a
  // writer.
  ASSERT_EQ(::mkfifo((f / "IniFileEx.ini").c_str(), 0600), 0);
  ScriptedAnswerer answers;
  answers.expect(mrOk);
  TPipeWatchdog watchdog(f / "IniFileEx.ini");
  UserFile_Initialize();
  EXPECT_FALSE(watchdog.Stop()) << "reading IniFileEx.ini waited for a writer of the pipe";
  ASSERT_EQ(answers.seen().size(), 1u);
  // Exactly one message: it starts with the "er0>0<:" prefix and names the file.
  EXPECT_EQ(answers.seen()[0].text.rfind("er0>0<:", 0), 0u) << answers.seen()[0].text;
  EXPECT_NE(answers.seen()[0].text.find("IniFileEx.ini"), std::string::npos) << answers.seen()[0].text;
  ASSERT_TRUE(IniFileExDB);
  // The store object exists but holds no connection, and the failure is also written to
  // dberror.log under LOG.
  EXPECT_EQ(IniFileExDB->DBConn(), nullptr);
  EXPECT_NE(ReadFileBytes(f / "LOG" / "dberror.log").find("TIniFileEx2DB.CheckForStartupInfo: >0< "),
            std::string::npos);
  // The start went on with the directory settings, kept in the file only.
  EXPECT_FALSE(IniFileExDB->DBUse());
  EXPECT_NE(ReadFileBytes(f / "RUNTIME.INI").find("[Active-Directory]"), std::string::npos);
  // The start section leaves DBVerwaltungAktiv false here as well.
  EXPECT_FALSE(DBVerwaltungAktiv);
}

class UserFileOnServer : public ::testing::TestWithParam<TestEngine> {};

TEST_P(UserFileOnServer, TheStartSectionConnectsTheStoreAndItKeepsTheDirectorySettingsInBothPlaces) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  StartupFolder f;
  f.WriteMainDatabase(db.dsn(), db.user(), db.password());
  ScriptedAnswerer answers;
  // Set beforehand, so the check below shows that UserFile_Initialize clears it.
  DBVerwaltungAktiv = true;
  UserFile_Initialize();
  ASSERT_TRUE(IniFileExDB && IniFileExDB->DBConn());
  EXPECT_FALSE(DBVerwaltungAktiv);
  EXPECT_NE(ReadFileBytes(f / "RUNTIME.INI").find("[Active-Directory]"), std::string::npos);
  // The rows are read through the engine's own client; the settings file must appear with its
  // name, the KOVA application and its text.
  const std::string rows = db.clientExec("select name, application, inhalt from inifileex_files;");
  EXPECT_NE(rows.find("RUNTIME.INI"), std::string::npos) << rows;
  EXPECT_NE(rows.find("KOVA"), std::string::npos) << rows;
  EXPECT_NE(rows.find("[Active-Directory]"), std::string::npos) << rows;
  EXPECT_EQ(userfile_ad_emaildomain, kDefaultEmailDomain);
  UserFile_Finalize();
  // Finalize empties the email domain that start-up filled with the default.
  EXPECT_EQ(userfile_ad_emaildomain, "");
  EXPECT_TRUE(answers.seen().empty());
}

// Each instance is named after its engine.
INSTANTIATE_TEST_SUITE_P(Engines, UserFileOnServer,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

}  // namespace
}  // namespace quarnel::test
