#include "oQuarnelSettings.h"

#include <sys/stat.h>

#include <exception>
#include <memory>
#include <system_error>

#include "IniFilesEx2.h"
#include "PathResolver.h"
#include "SystemText.h"
#include "cvIO.h"
#include "cvodbc32.h"

namespace quarnel {
namespace {

// Quarnel.ini beside the program, read in strip mode; empty when the file is
// missing. A file that cannot be read raises EQuarnelIniUnreadable.
std::unique_ptr<TMemIniFileEX> LoadQuarnelIni() {
  try {
    return std::make_unique<TMemIniFileEX>(ExecutablePath() + "Quarnel.ini", true);
  } catch (const std::system_error& e) {
    throw EQuarnelIniUnreadable("Die Einstellungsdatei kann nicht gelesen werden: " + SystemErrorMessage(e));
  } catch (const std::exception& e) {
    throw EQuarnelIniUnreadable("Die Einstellungsdatei kann nicht gelesen werden: " + ExecutablePath() +
                                "Quarnel.ini (" + e.what() + ")");
  }
}

}  // namespace

void RequireQuarnelIni() {
  const std::string file = ExecutablePath() + "Quarnel.ini";
  struct stat st;
  if (::lstat(FileSystemPath(file).c_str(), &st) == 0) return;
  throw EQuarnelIniMissing("Die Einstellungsdatei " + file +
                           " fehlt. Das Programm ist nicht vollst\xe4ndig installiert.\r\nBitte installieren "
                           "Sie das Programm neu.");
}

std::string QuarnelIniValue(std::string_view section, std::string_view key) {
  return LoadQuarnelIni()->ReadString(std::string(section), std::string(key), "");
}

TDefaultLogin QuarnelDefaultLogin() {
  auto ini = LoadQuarnelIni();
  return {ini->ReadString("Defaults", "DataSource", ""), ini->ReadString("Defaults", "User", ""),
          ini->ReadString("Defaults", "Password", "")};
}

TSupportContact QuarnelSupportContact() {
  auto ini = LoadQuarnelIni();
  return {ini->ReadString("Support", "EMail", ""), ini->ReadString("Support", "Phone", ""),
          ini->ReadString("Support", "Fax", "")};
}

TDatabaseTimeouts QuarnelDatabaseTimeouts() {
  auto ini = LoadQuarnelIni();
  auto seconds = [&](const char* key, int fallback) {
    const int value = ini->ReadInteger("Database", key, fallback);
    return value >= 0 ? value : fallback;
  };
  return {seconds("LoginTimeout", kDefaultLoginTimeout),
          seconds("StatementTimeout", kDefaultStatementTimeout)};
}

}  // namespace quarnel
