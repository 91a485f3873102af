#pragma once
// A program folder of a test's own for the settings store's start-up: the
// program folder, the current folder, the system settings folder and the
// command line point there; the stored-password scrambler has fixed values and
// the default login is the test servers' login; the connection registry is
// started and the store's steps are installed. Freeing it frees the store and
// the login settings and undoes the rest. For tests that link quarnel_data.

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "DBGL.h"
#include "Encode.h"
#include "IniFilesEx2DB.h"
#include "TestSupport.h"
#include "cvIO.h"
#include "cvIO_SettingsFolder.h"
#include "cvUtils.h"
#include "gblDatabase.h"

namespace quarnel::test {

// Fixed values for the stored-password scrambler, as the program reads them from Quarnel.ini.
inline void UseTestScrambler() {
  TEncodeSettings s;
  s.RandSeed = 4711;
  s.RandConst = 134775813;
  s.RandAdd = 1;
  s.Sentinel = "0000";
  SetEncodeSettings(s);
}

class StartupFolder {
 public:
  StartupFolder() {
    EnsureQtApp();
    SetExecutablePathForTesting(dir_.str());
    CurrentDir = dir_.str();
    setenv("KOVA_SYSCONFDIR", (dir_ / "sys").c_str(), 1);
    SetCommandLine({});
    Clear_GetINIPath_Path();
    UseTestScrambler();
    SetDefaultZugang(kTestUser, TestPassword());
    DBGL_Initialize();
    InstallIniFileEx2DBSteps();
  }
  ~StartupFolder() {
    IniFilesEx2_Finalize();
    CVDB.reset();
    SetIniFileEx2StoreSteps({});
    SetGetINIPathStoreStep({});
    IniFileEx2_AllowCreateFiles = true;
    DBGL_Finalize();
    SetCommandLine({});
    SetExecutablePathForTesting("");
    unsetenv("KOVA_SYSCONFDIR");
  }
  StartupFolder(const StartupFolder&) = delete;
  StartupFolder& operator=(const StartupFolder&) = delete;

  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  std::string str() const { return dir_.str(); }

  // ZUGANG.INI naming `dsn` as the main product's database (empty: none) with
  // the login given, stored scrambled.
  void WriteMainDatabase(const std::string& dsn, const std::string& user = kTestUser,
                         const std::string& password = TestPassword()) const {
    WriteFileBytes(dir_ / "ZUGANG.INI", "[KovaMain]\r\nConnectServer=" + dsn + "\r\nConnectClient=" + dsn +
                                            "\r\nZugang=" + EncodeString(user + '\t' + password) + "\r\n");
  }

 private:
  TempDir dir_;
};

}  // namespace quarnel::test
