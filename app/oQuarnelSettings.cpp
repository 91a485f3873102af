#include "oQuarnelSettings.h"

#include <exception>
#include <memory>

#include "IniFilesEx2.h"
#include "cvIO.h"

namespace quarnel {
namespace {

// Quarnel.ini beside the program, read in strip mode; empty when the file is
// missing or cannot be read.
std::unique_ptr<TMemIniFileEX> LoadQuarnelIni() {
  try {
    return std::make_unique<TMemIniFileEX>(ExecutablePath() + "Quarnel.ini", true);
  } catch (const std::exception&) {
    return std::make_unique<TMemIniFileEX>(std::string(), true);
  }
}

}  // namespace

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

}  // namespace quarnel
