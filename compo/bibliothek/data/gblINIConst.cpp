/*
 * Turns a settings-file kind into its folder and full file name, and a full file name back into
 * its kind. getINIFile joins the folder from getOnlyINIPath with the kind's entry in C_INI_NAME.
 * getIniByName reverses this by comparing a given path against each kind's computed one. The
 * folder of the KVA kinds depends on DESIGNER.INI, which is read through TIniFileEx2.
 */
#include "gblINIConst.h"

#include "PathResolver.h"
#include "cvIO.h"
#include "cvIO_SettingsFolder.h"
#include "cvString.h"

namespace quarnel {

// Indexed by the TiniSet value, so its order must follow the enum.
const char* const C_INI_NAME[14] = {
    "CFG.INI",        "RUNTIME.INI",       "DESIGNER.INI",      "ARCHIV.INI", "DELSTAT.INI",
    "KOVACVS.INI",    "KOVASTARTUP.INI",   "ROWFORM2.INI",      "ZUGANG.INI", "INIFILEEX.INI",
    "FACHARZTQM.INI", "JAHRESBERICHT.INI", "KERNDATENSATZ.INI", "KOVA.INI",
};

namespace {

// The keyword under which GetINIPath resolves the kind's folder; empty for the
// kinds with a fixed folder.
const char* Keyword(TiniSet pFile) {
  switch (pFile) {
    case iniCfg:
      return "CFG";
    case iniRuntime:
      return "RUNTIME";
    case iniDesigner:
      return "DESIGNER";
    case iniArchive:
      return "ARCHIV";
    case iniDelstat:
      return "DELSTAT";
    case iniCVSCfg:
      // KOVACVS.INI takes RUNTIME's keyword and so shares the folder of RUNTIME.INI.
      return "RUNTIME";
    case iniStartup:
      return "STARTUP";
    case iniRowform:
      return "ROWFORM";
    case iniZugang:
      return "ZUGANG";
    case iniKova:
      return "KOVA";
    default:
      return "";
  }
}

}  // namespace

std::string getOnlyINIPath(TiniSet pFile) {
  switch (pFile) {
    case iniFach:
    case iniJahr:
    case iniKDS:
      return getKVAPath();
    case iniFileEX:
    case iniNone:
      return ExecutablePath();
    default:
      if (pFile < 0 || pFile > iniNone) return ExecutablePath();
      return GetINIPath(Keyword(pFile), "KOVA");
  }
}

std::string getINIFile(TiniSet pFile) {
  // Also guards the table index: iniNone is 14, one past the last entry.
  if (pFile < 0 || pFile >= iniNone) return {};
  return getOnlyINIPath(pFile) + C_INI_NAME[pFile];
}

std::string getKVAPath() {
  const std::string fallback = ExecutablePath() + "KVA";
  std::string value;
  {
    TIniFileEx2 ini(iniDesigner, false, "");
    value = ini.ReadString("Optionen", "KVA-Pfad", fallback);
  }
  if (value != fallback) value = SettingsFolderValue(value, "DESIGNER.INI Optionen KVA-Pfad");
  // Keeps back() below from reading an empty string.
  if (value.empty()) value = fallback;
  if (value.back() != '/') value += '/';
  return value;
}

TiniSet getIniByName(const std::string& FileName) {
  const std::string name = NormalizeSlashes(FileName);
  // Cut after the last "/" or ":". For example, "c:\kova\zugang.ini" gives N "ZUGANG.INI" and D
  // "C:/KOVA/". A bare name gets D "/".
  const size_t cut = name.find_last_of("/:");
  const std::string N = FastUpperCase(cut == std::string::npos ? name : name.substr(cut + 1));
  std::string D = FastUpperCase(cut == std::string::npos ? std::string() : name.substr(0, cut + 1));
  if (D.empty() || D.back() != '/') D += '/';
  for (int kind = 0; kind < iniNone; ++kind) {
    if (N != C_INI_NAME[kind]) continue;
    if (FastUpperCase(NormalizeSlashes(getOnlyINIPath(static_cast<TiniSet>(kind)))) == D)
      return static_cast<TiniSet>(kind);
  }
  return iniNone;
}

TIniFileEx2::TIniFileEx2(TiniSet pFile, bool pFromFileOnly, const std::string& pGroup)
    : TIniFileEx2(getINIFile(pFile), std::string(), pFromFileOnly, pGroup, true) {}

}  // namespace quarnel
