#pragma once
// The settings-folder part of the library unit cvIO: resolves the folder of a
// settings file by its keyword (GetINIPath) and caches the answers for the run.
//
// A folder comes, in this order, from the command-line parameter "I" + keyword,
// from section "Path" of the general settings file (looked for in the system
// settings folder, the start-up folder and the program folder), or is the
// program folder. Folders are program text ending in "/"; a "\" in a given
// folder is read as "/". A given folder that starts with a drive letter or is
// not absolute counts as missing (one error-log line).
//
// The base library's cvIO start and exit run this part's start and exit through
// SetCvIOSettingsFolderHooks; InstallSettingsFolderHooks installs them.

#include <functional>
#include <string>
#include <vector>

namespace quarnel {

// The folder cache: lines "<keyword>|<folder>|<origin>", at most one per
// keyword. The origin is "Parameter I", "Arbeitsverzeichnis" or the full name
// of the general settings file the folder was read from.
extern std::vector<std::string> GetINIPath_Path;
// An alternative parameter text for the folder parameters; nothing fills it, so
// the process's own arguments are searched.
extern std::string GetINIPath_sAltStartParams;
extern std::string GetINIPath_sAltStartParams_Backup;

// The folder of `Element` (a keyword such as "RUNTIME") with a trailing "/", or
// the settings store's group form "group:<group>|". `GeneralIniFile` is the
// general settings file's name without ".INI". Errors reading the general
// settings file pass to the caller.
std::string GetINIPath(const std::string& Element, const std::string& GeneralIniFile);

// Empties the folder cache.
void Clear_GetINIPath_Path();

// The system settings folder with a trailing "/": $KOVA_SYSCONFDIR when set,
// else "/etc/kova/".
std::string SystemSettingsFolder();

// Reads a folder value from a settings file or the command line: "\" as "/",
// one trailing "/" removed. Empty when the value starts with a drive letter or
// is not absolute; then the error log gets one line naming `what` (once per
// value and run).
std::string SettingsFolderValue(const std::string& Value, const std::string& what);

// Extension step of the settings database store: when the store exists and the
// database is the primary store, it sets `Group` to its normalised group of the
// folder parameter `P` and returns true; otherwise false. Not installed: false.
void SetGetINIPathStoreStep(std::function<bool(const std::string& P, std::string& Group)> Step);

// Start and exit of this part: the start creates the cache when missing; the
// exit frees it and empties the two alternative parameter texts.
void cvIO_SettingsFolder_Start();
void cvIO_SettingsFolder_Exit();
// Hands the two functions above to cvIO (SetCvIOSettingsFolderHooks). The
// program calls it before cvIO's start section runs.
void InstallSettingsFolderHooks();

}  // namespace quarnel
