#pragma once
// Shared by the whole-program tests: a program folder of the test's own with
// the settings file shipped beside the program, whose default login is the
// test servers' login, and a settings group of the test's own, so that tests
// sharing the rig's main-product database `kovamain` never touch each other's
// stored settings files.

#include <unistd.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"

namespace quarnel::test {

// The shipped Quarnel.ini with its password line replaced by the test servers' password.
inline std::string ShippedSettingsWithTestLogin() {
  std::string text = ReadFileBytes(std::filesystem::path(QUARNEL_SOURCE_DIR) / "resources" / "Quarnel.ini");
  const std::string key = "\nPassword=";
  const std::size_t at = text.find(key);
  if (at != std::string::npos) {
    const std::size_t end = text.find_first_of("\r\n", at + key.size());
    text.replace(at + key.size(), end - at - key.size(), TestPassword());
  }
  return text;
}

// The rig's data sources of its main-product databases `kovamain`.
inline constexpr const char* kMainDsn = "quarnel_main";       // MariaDB
inline constexpr const char* kMainPgDsn = "quarnel_main_pg";  // PostgreSQL

// The login settings file naming `dsn` as the main product's database, with the
// default login (an empty stored login).
inline void WriteMainDatabase(const std::filesystem::path& programFolder, const std::string& dsn) {
  WriteFileBytes(programFolder / "ZUGANG.INI",
                 "[KovaMain]\r\nConnectServer=" + dsn + "\r\nConnectClient=" + dsn + "\r\n");
}

// A settings group name no other test process uses.
inline std::string OwnSettingsGroup() {
  static int counter = 0;
  return "test" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
}

}  // namespace quarnel::test
