#pragma once
// The known settings files of the product family: their kinds, file names and
// folders. A kind becomes a full file name (getINIFile) or a folder
// (getOnlyINIPath); a full file name becomes a kind again (getIniByName).
// Folders are program text ending in "/" (or the settings store's group form,
// see cvIO_SettingsFolder.h).

#include <string>

#include "IniFilesEx2.h"

namespace quarnel {

enum TiniSet : int {
  iniCfg = 0,
  iniRuntime = 1,
  iniDesigner = 2,
  iniArchive = 3,
  iniDelstat = 4,
  iniCVSCfg = 5,
  iniStartup = 6,
  iniRowform = 7,
  iniZugang = 8,
  iniFileEX = 9,
  iniFach = 10,
  iniJahr = 11,
  iniKDS = 12,
  iniKova = 13,
  iniNone = 14,
};

// File names of the kinds 0 to 13.
extern const char* const C_INI_NAME[14];

// The kind's folder followed by its file name; empty for iniNone.
std::string getINIFile(TiniSet pFile);
// The kind's folder: by its keyword through GetINIPath (general settings file
// "KOVA"), the program folder for iniFileEX and iniNone, the KVA folder for
// iniFach, iniJahr and iniKDS. "KOVACVS.INI" follows the folder of "RUNTIME.INI".
std::string getOnlyINIPath(TiniSet pFile);
// "DESIGNER.INI" section "Optionen" key "KVA-Pfad" with a trailing "/"; the
// program folder + "KVA/" when the key is missing or not an absolute folder.
std::string getKVAPath();
// The kind whose file name and folder both equal those of `FileName` (ASCII
// letter case ignored, "\" read as "/"); iniNone when there is none.
TiniSet getIniByName(const std::string& FileName);

}  // namespace quarnel
