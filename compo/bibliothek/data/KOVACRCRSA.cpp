#include "KOVACRCRSA.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "IniFilesEx2.h"
#include "MessageSeam.h"
#include "PathResolver.h"
#include "ZipArchive.h"
#include "cvConvert.h"
#include "cvIO.h"
#include "cvString.h"
#include "gblINIConst.h"

namespace quarnel {

std::string KOVAStringReplace_String = "<LEER>";

namespace {

std::string& PWCode() {
  static std::string code;
  return code;
}
std::string& PWAlphabet() {
  static std::string alphabet;
  return alphabet;
}
std::string& ProgramFileOverride() {
  static std::string name;
  return name;
}

// The running program's file name (program text).
std::string RunningProgramFile() {
  if (!ProgramFileOverride().empty()) return ProgramFileOverride();
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::string();
  try {
    return ProgramPath(exe.string());
  } catch (const std::exception&) {
    return std::string();
  }
}

// The file name without folder and extension, in ASCII upper case.
std::string BareUpperName(const std::string& file) {
  std::string name = file;
  size_t slash = name.find_last_of("/\\:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.erase(dot);
  return FastUpperCase(name);
}

// Whether a member's name matches "*.kva" (ASCII case ignored, as on Windows).
bool IsKvaMember(const std::string& name) {
  return name.size() >= 4 && FastLowerCase(std::string_view(name).substr(name.size() - 4)) == ".kva";
}

}  // namespace

std::string BuildKVADateiPW() {
  if (PWCode().empty() || PWAlphabet().empty()) return std::string();
  std::vector<char> buffer(1025, 0);
  int n = UASCIIDecode(PWCode(), buffer.data(), 1024, PWAlphabet());
  if (n <= 0) return std::string();
  std::string pw(buffer.data(), static_cast<size_t>(n));
  size_t nul = pw.find('\0');
  if (nul != std::string::npos) pw.erase(nul);
  return pw;
}

void SetKVADateiPWSource(const std::string& code, const std::string& alphabet) {
  PWCode() = code;
  PWAlphabet() = alphabet;
}

std::string KOVADesignerIniFile() { return getINIFile(iniDesigner); }

void SetKOVAProgramFileForTesting(const std::string& fileName) { ProgramFileOverride() = fileName; }

void ResetKOVAStringReplaceForTesting() { KOVAStringReplace_String = "<LEER>"; }

std::string KVADatei2String(const std::string& xpDN) {
  std::string text;
  try {
    // A folder, pipe or device of that name is refused at once, never waited on.
    std::optional<std::string> bytes;
    try {
      bytes = LoadFileBytes(xpDN);
    } catch (const std::system_error&) {
      bytes.reset();
    }
    if (bytes) {
      ZipReader zip = ZipReader::OpenMemory(*bytes);
      std::string password = BuildKVADateiPW();
      if (!password.empty()) zip.setDefaultPassword(password);
      for (size_t i = 0; i < zip.count(); ++i) {
        if (!IsKvaMember(zip.name(i))) continue;
        if (password.empty() && zip.encrypted(i))
          throw EKVAPasswordMissing(
              "Das Kennwort der Designdateien fehlt (Quarnel.ini, Abschnitt Defaults); die Designdatei " +
              xpDN + " kann nicht gelesen werden.");
        try {
          text += zip.read(i, kMaxDesignText - text.size());
        } catch (const ZipMemberTooLarge&) {
          throw EKVADesignTooLarge("Die Designdatei " + xpDN +
                                   " ist zu gro\xDF: ihr Text h\xE4tte mehr als " +
                                   std::to_string(kMaxDesignText >> 20) + " MB. Sie wird nicht gelesen.");
        }
      }
    } else {
      ShowPlainMessage("Die Datei " + xpDN +
                       " konnte nicht zum lesen ge\xF6"
                       "ffnet werden.");
    }
  } catch (const EKVAPasswordMissing&) {
    throw;
  } catch (const EKVADesignTooLarge&) {
    throw;
  } catch (...) {
    text = LoadTextFileIntoStr(xpDN);
  }
  return KOVAStringReplace(text);
}

std::string KOVAStringReplace(const std::string& xpDaten) {
  if (BareUpperName(RunningProgramFile()) == "ZEVAZIDAVE") return xpDaten;
  if (KOVAStringReplace_String == "<LEER>") {
    TIniFileEx2 ini(iniDesigner, false, "");
    ini.SetUpdateOnClose(false);
    KOVAStringReplace_String = ini.ReadString("Optionen", "StringReplace", "");
  }
  std::string result = xpDaten;
  std::string rest = KOVAStringReplace_String;
  while (!rest.empty()) {
    std::string pair = Tokenize(rest, ";");
    std::string oldText = Tokenize(pair, ",");
    if (!oldText.empty()) result = FastStringReplace(result, oldText, pair, rfReplaceAll);
  }
  return result;
}

}  // namespace quarnel
