#include "UserFile.h"

#include <exception>

#include "DBGL.h"
#include "IniFilesEx2.h"
#include "IniFilesEx2DB.h"
#include "MessageSeam.h"
#include "gblDatabase.h"
#include "gblINIConst.h"

namespace quarnel {

std::string userfile_domaine;
std::string userfile_dc;
bool userfile_DeleteByRefreshingADGoups = true;
bool userfile_chkAD_Local_Groups = false;
std::string userfile_ad_emaildomain;
bool userfile_LDAP = false;
bool userfile_RecursiveGroups = true;
bool userfile_AD_Debug = false;

TODBCConnection* UserFile_DBCon = nullptr;
bool DBVerwaltungAktiv = false;

void LadeINIDaten() {
  static const char* const kSection = "Active-Directory";
  try {
    TIniFileEx2 ini(getINIFile(iniRuntime), 0, false, "");
    userfile_domaine = ini.ReadString(kSection, "Domain", "");
    userfile_dc = ini.ReadString(kSection, "DC", "");
    userfile_DeleteByRefreshingADGoups = ini.ReadBool(kSection, "DeleteByRefreshingADGoups", true);
    userfile_chkAD_Local_Groups = ini.ReadBool(kSection, "chkAD_Local_Groups", false);
    try {
      ini.WriteString(kSection, "Domain", userfile_domaine);
      ini.WriteString(kSection, "DC", userfile_dc);
      ini.WriteBool(kSection, "DeleteByRefreshingADGoups", userfile_DeleteByRefreshingADGoups);
      ini.WriteBool(kSection, "chkAD_Local_Groups", userfile_chkAD_Local_Groups);
    } catch (const std::exception&) {
      // A failed write-back leaves the values read in force.
    }
    userfile_ad_emaildomain = ini.ReadString(kSection, "emaildomain", kDefaultEmailDomain);
    ini.WriteString(kSection, "emaildomain", userfile_ad_emaildomain);
    userfile_LDAP = ini.ReadBool(kSection, "useLDAP", false);
    userfile_RecursiveGroups = ini.ReadBool(kSection, "RecursiveGroups", true);
    userfile_AD_Debug = ini.ReadAndWriteBool(kSection, "Debug", false, "");
  } catch (const std::exception& e) {
    // The help-context number of the caught error: 0 for every error here.
    ShowPlainMessage(std::string("eruserLadeINI>") + "0" + "<:" + e.what());
  }
}

void UserFile_Initialize() {
  try {
    if (!CheckForStartupInfo("KOVA", "kovamain", DefaultZugangUser(), DefaultZugangPassword(), ""))
      throw EProgramHalt("Der Einstellungsspeicher konnte nicht gestartet werden.");
    LadeINIDaten();
    DBVerwaltungAktiv = false;
  } catch (const EProgramHalt&) {
    throw;
  } catch (const std::exception& e) {
    // The help-context number of the caught error: 0 for every error here.
    ShowPlainMessage(std::string("Zugriffs-Problem bei der INIFILEEX.INI! >>") + "0" + "<:" + e.what());
  }
}

void UserFile_Finalize() {
  if (UserFile_DBCon) {
    CloseGlDBConnection(UserFile_DBCon);
    UserFile_DBCon = nullptr;
  }
  userfile_domaine.clear();
  userfile_dc.clear();
  userfile_ad_emaildomain.clear();
}

}  // namespace quarnel
