#pragma once
// The directory-service settings of "RUNTIME.INI" (section "Active-Directory"),
// the settings unit's connection variables, and its start and exit sections:
// the start runs the settings store's start-up configuration (which connects to
// the main product's database) and ends the program when that fails.

#include <stdexcept>
#include <string>

namespace quarnel {

class TODBCConnection;

extern std::string userfile_domaine;             // "Domain"
extern std::string userfile_dc;                  // "DC"
extern bool userfile_DeleteByRefreshingADGoups;  // "DeleteByRefreshingADGoups", default true
extern bool userfile_chkAD_Local_Groups;         // "chkAD_Local_Groups", default false
extern std::string userfile_ad_emaildomain;      // "emaildomain", default kDefaultEmailDomain
extern bool userfile_LDAP;                       // "useLDAP", default false, not written back
extern bool userfile_RecursiveGroups;            // "RecursiveGroups", default true, not written back
extern bool userfile_AD_Debug;                   // "Debug", default false

// The default of "emaildomain" (a reserved example domain; the product's own is
// not known here).
inline constexpr const char* kDefaultEmailDomain = "kova.example";

// A connection of the settings unit; nothing in this program sets it.
extern TODBCConnection* UserFile_DBCon;
// Set to false by the unit's start section; nothing reads it.
extern bool DBVerwaltungAktiv;

// Reads the directory-service settings of "RUNTIME.INI" into the globals and
// writes back the keys that are written back, so that the file is saved when a
// value was missing or differed. Catches every error and shows
// "eruserLadeINI>" + error number + "<:" + message in a plain message box; the
// globals keep what was read until then.
void LadeINIDaten();

// Raised by a start section to end the program at once: the exits of the
// sections started so far run, nothing further is shown (the section has told
// the user already), and the program ends with a non-zero exit code.
class EProgramHalt : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Start section: the store's start-up configuration for the application
// "KOVA" and the data source "kovamain" with the default login (raises
// EProgramHalt when it fails), then LadeINIDaten, and DBVerwaltungAktiv
// becomes false. Any other error is shown ("Zugriffs-Problem bei der
// INIFILEEX.INI! >>") and the start goes on. Exit section: releases
// UserFile_DBCon through the connection registry when set, empties the texts.
void UserFile_Initialize();
void UserFile_Finalize();

}  // namespace quarnel
