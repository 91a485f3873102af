#include "cvIO_SettingsFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "Cp1252.h"
#include "IniFilesEx2.h"
#include "PathResolver.h"
#include "cvIO.h"
#include "cvUtils.h"

namespace quarnel {

std::vector<std::string> GetINIPath_Path;
std::string GetINIPath_sAltStartParams;
std::string GetINIPath_sAltStartParams_Backup;

namespace {

std::function<bool(const std::string&, std::string&)>& StoreStep() {
  static std::function<bool(const std::string&, std::string&)> step;
  return step;
}

bool IsFile(const std::string& name) {
  struct stat st;
  return ::stat(FileSystemPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string CurrentFolderText() {
  std::string buffer(4096, '\0');
  if (!::getcwd(buffer.data(), buffer.size())) return {};
  std::optional<std::string> dir = Utf8ToCp1252(buffer.c_str());
  return dir ? *dir : std::string();
}

std::string WithSlash(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string RemoveOneTrailingSeparator(std::string s) {
  if (!s.empty() && (s.back() == '\\' || s.back() == '/')) s.pop_back();
  return s;
}

// The cache line of `Element`: its keyword field must equal `Element` exactly.
std::vector<std::string>::iterator FindLine(const std::string& Element) {
  const std::string prefix = Element + "|";
  for (auto it = GetINIPath_Path.begin(); it != GetINIPath_Path.end(); ++it)
    if (it->compare(0, prefix.size(), prefix) == 0) return it;
  return GetINIPath_Path.end();
}

std::string CachedFolder(const std::string& Element) {
  auto it = FindLine(Element);
  if (it == GetINIPath_Path.end()) return {};
  const size_t start = Element.size() + 1;
  // A group form "group:<g>|" holds a "|" of its own; the origin follows the last "|".
  const size_t end = it->rfind('|');
  return end > start ? it->substr(start, end - start) : std::string();
}

void Cache(const std::string& Element, const std::string& Folder, const std::string& Origin) {
  std::string line = Element + "|" + Folder + "|" + Origin;
  auto it = FindLine(Element);
  if (it != GetINIPath_Path.end())
    *it = std::move(line);
  else
    GetINIPath_Path.push_back(std::move(line));
}

}  // namespace

std::string SystemSettingsFolder() {
  const char* dir = std::getenv("KOVA_SYSCONFDIR");
  if (dir && *dir) {
    std::optional<std::string> text = Utf8ToCp1252(dir);
    if (text) return WithSlash(*text);
  }
  return "/etc/kova/";
}

std::string SettingsFolderValue(const std::string& Value, const std::string& what) {
  std::string folder = RemoveOneTrailingSeparator(NormalizeSlashes(Value));
  if (folder.empty()) return {};
  const bool driveLetter = folder.size() >= 2 && folder[1] == ':' &&
                           ((folder[0] >= 'A' && folder[0] <= 'Z') || (folder[0] >= 'a' && folder[0] <= 'z'));
  if (driveLetter || folder[0] != '/') {
    // A folder parameter is read again at every call: one line per value and run.
    static std::set<std::string> logged;
    if (logged.insert(what + '\n' + Value).second)
      AppendErrorLog("GetINIPath: Ordnerangabe ohne absoluten Pfad wird nicht verwendet (" + what +
                     "): " + Value);
    return {};
  }
  return folder;
}

std::string GetINIPath(const std::string& Element, const std::string& GeneralIniFile) {
  if (CurrentDir.empty()) CurrentDir = CurrentFolderText();

  std::string result = CachedFolder(Element);
  const std::string P =
      RemoveOneTrailingSeparator(EvalCMDLine("I" + Element, "", GetINIPath_sAltStartParams));
  if (!P.empty() && P != result) {
    std::string group;
    if (StoreStep() && StoreStep()(P, group)) {
      result = "group:" + group + "|";
      Cache(Element, result, "Parameter I");
    } else {
      const std::string folder = SettingsFolderValue(P, "Parameter I" + Element);
      if (!folder.empty() && DirectoryExists(folder)) {
        result = WithSlash(folder);
        Cache(Element, result, "Parameter I");
      }
    }
  }
  if (!result.empty()) return result;

  result = ExecutablePath();
  Cache(Element, result, "Arbeitsverzeichnis");
  if (!P.empty()) return result;

  const std::string G = GeneralIniFile + ".INI";
  const std::string startFolder = CurrentDir.empty() ? std::string() : WithSlash(CurrentDir);
  for (const std::string& folder : {SystemSettingsFolder(), startFolder, ExecutablePath()}) {
    if (folder.empty()) continue;
    const std::string name = folder + G;
    if (!IsFile(name)) continue;
    TIniFileEx2 ini(name, 0, true, "");
    if (!ini.SectionExists("Path")) continue;
    std::string E = ini.ReadString("Path", Element, "");
    if (E.empty() || (E.back() != '\\' && E.back() != '/')) E += '\\';
    if (E.size() > 1) {
      const std::string value = SettingsFolderValue(E, name);
      if (!value.empty()) {
        result = WithSlash(value);
        Cache(Element, result, name);
      }
    }
    return result;
  }
  return result;
}

void Clear_GetINIPath_Path() { GetINIPath_Path.clear(); }

void SetGetINIPathStoreStep(std::function<bool(const std::string& P, std::string& Group)> Step) {
  StoreStep() = std::move(Step);
}

// The cache is a plain list that exists for the whole run; nothing to create.
void cvIO_SettingsFolder_Start() {}

void cvIO_SettingsFolder_Exit() {
  GetINIPath_Path.clear();
  GetINIPath_sAltStartParams.clear();
  GetINIPath_sAltStartParams_Backup.clear();
}

void InstallSettingsFolderHooks() {
  SetCvIOSettingsFolderHooks({cvIO_SettingsFolder_Start, cvIO_SettingsFolder_Exit});
}

}  // namespace quarnel
