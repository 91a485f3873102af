#include "gblDatabase.h"

#include <sys/stat.h>

#include <exception>
#include <optional>

#include "Cp1252.h"
#include "Encode.h"
#include "IniFilesEx2.h"
#include "PathResolver.h"
#include "cvIO_SettingsFolder.h"
#include "cvString.h"
#include "gblINIConst.h"

namespace quarnel {

std::unique_ptr<TCV_Database> CVDB;

namespace {

struct TDefaultZugang {
  std::string User;
  std::string Password;
};

TDefaultZugang& DefaultZugang() {
  static TDefaultZugang login;
  return login;
}

// The default login; raises when the program has not set it.
const TDefaultZugang& RequireDefaultZugang() {
  const TDefaultZugang& login = DefaultZugang();
  std::string missing;
  if (login.User.empty()) missing = "User";
  if (login.Password.empty()) missing += missing.empty() ? "Password" : ", Password";
  if (!missing.empty()) throw EEncodeSettingsMissing(missing);
  return login;
}

bool FileExistsNoCase(const std::string& name) {
  struct stat st;
  return !name.empty() && ::stat(FileSystemPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void RemoveBookkeeping(std::vector<std::string>& names) {
  std::erase_if(names, [](const std::string& n) { return IsODBCBookkeepingName(n); });
}

void FillFromOlderFile(TR_CV_DBS& dbs, TiniSet kind, const char* section) {
  TIniFileEx2 ini(kind, false, "");
  dbs.kovamain.client = ini.ReadString(section, "Connection", "kovamain");
  dbs.kovamain.server = ini.ReadString(section, "Connection", "kovamain");
  dbs.kovamain.DBType = d_None;
  TCV_Database::Zugang(ini.ReadString(section, "Zugang", ""), dbs.kovamain);
}

}  // namespace

void SetDefaultZugang(const std::string& User, const std::string& Password) {
  DefaultZugang() = {User, Password};
}

std::string DefaultZugangUser() { return DefaultZugang().User; }
std::string DefaultZugangPassword() { return DefaultZugang().Password; }

TCV_Database::TCV_Database() { GetODBCList(); }

TRCV_DB& TCV_Database::Record(TEnumDB pDB) {
  switch (pDB) {
    case db_Codes:
      return FRCV_DB.codes;
    case db_RAZ:
      return FRCV_DB.RAZ;
    default:
      return FRCV_DB.kovamain;
  }
}

const TRCV_DB* TCV_Database::InForce(TEnumDB pDB) const {
  if (pDB != db_Codes && pDB != db_RAZ) return &FRCV_DB.kovamain;
  const TRCV_DB& own = pDB == db_Codes ? FRCV_DB.codes : FRCV_DB.RAZ;
  if (own.DBType == d_Own) return &own;
  if (own.DBType == d_kovamain) return &FRCV_DB.kovamain;
  return nullptr;
}

std::string TCV_Database::getDBName(TEnumDB pDB) const {
  const TRCV_DB* r = InForce(pDB);
  if (!r) return {};
  return FRCV_DB.usingFromServer ? r->server : r->client;
}

std::string TCV_Database::getDBUser(TEnumDB pDB) const {
  const TRCV_DB* r = InForce(pDB);
  return r ? r->User : std::string();
}

std::string TCV_Database::getDBPW(TEnumDB pDB) const {
  const TRCV_DB* r = InForce(pDB);
  return r ? r->PW : std::string();
}

std::string TCV_Database::getRSALogin(TEnumDB pDB) const {
  return EncodeString(getDBUser(pDB) + '\t' + getDBPW(pDB));
}

void TCV_Database::setDBServer(TEnumDB pDB, const std::string& Value) { Record(pDB).server = Value; }
void TCV_Database::setDBClient(TEnumDB pDB, const std::string& Value) { Record(pDB).client = Value; }
void TCV_Database::setDBUser(TEnumDB pDB, const std::string& Value) { Record(pDB).User = Value; }
void TCV_Database::setDBPW(TEnumDB pDB, const std::string& Value) { Record(pDB).PW = Value; }

void TCV_Database::setDbType(TEnumDB pDB, TEnumDBType Value) {
  TRCV_DB& r = Record(pDB);
  r.DBType = &r == &FRCV_DB.kovamain ? d_None : Value;
}

bool TCV_Database::CheckDatabaseName() const {
  const std::string server = AnsiLowerCase(FRCV_DB.kovamain.server);
  if (AnsiLowerCase(FRCV_DB.kovamain.client) == server) return false;
  for (const std::string& name : FODBCCheck)
    if (AnsiLowerCase(name) == server) return true;
  return false;
}

void TCV_Database::Zugang(const std::string& pString, TRCV_DB& pDB) {
  if (pString.empty()) {
    const TDefaultZugang& login = RequireDefaultZugang();
    pDB.User = login.User;
    pDB.PW = login.Password;
    return;
  }
  const std::string plain = DecodeString(pString);
  const size_t tab = plain.find('\t');
  pDB.User = plain.substr(0, tab);
  pDB.PW = tab == std::string::npos ? std::string() : plain.substr(tab + 1);
}

std::string TCV_Database::ZugangOf(const TRCV_DB& pDB) {
  if (!pDB.User.empty() && !pDB.PW.empty()) return EncodeString(pDB.User + '\t' + pDB.PW);
  const TDefaultZugang& login = RequireDefaultZugang();
  return EncodeString(login.User + '\t' + login.Password);
}

std::string TCV_Database::FileFor(const std::string& pPath) const {
  if (pPath.empty()) return getINIFile(iniZugang);
  std::string file = pPath;
  if (file.back() != '/' && file.back() != '\\') file += '/';
  return file + "Zugang.ini";
}

void TCV_Database::CheckZugang() {
  if (FileExistsNoCase(getINIFile(iniZugang))) return;
  FRCV_DB.codes.DBType = d_Own;
  FRCV_DB.RAZ.DBType = d_kovamain;
  TRCV_DB& main = FRCV_DB.kovamain;
  if (FileExistsNoCase(getINIFile(iniRuntime))) {
    FillFromOlderFile(FRCV_DB, iniRuntime, "Lizenz");
  } else if (FileExistsNoCase(getINIFile(iniFileEX))) {
    FillFromOlderFile(FRCV_DB, iniFileEX, "Optionen");
  } else {
    const TDefaultZugang& login = RequireDefaultZugang();
    main.server = "kovamain";
    main.client = "kovamain";
    main.DBType = d_None;
    main.User = login.User;
    main.PW = login.Password;
  }
  FRCV_DB.codes.server = FRCV_DB.codes.client = "Codes";
  FRCV_DB.RAZ.server = FRCV_DB.RAZ.client = "RAZ_Daten";
  for (TRCV_DB* r : {&FRCV_DB.codes, &FRCV_DB.RAZ}) {
    r->User = main.User;
    r->PW = main.PW;
  }
  saveINI("");
}

void TCV_Database::loadINI(const std::string& pPath) {
  Clear_GetINIPath_Path();
  CheckZugang();
  const std::string file = FileFor(pPath);
  FFileExist = FileExistsNoCase(file);
  {
    TIniFileEx2 ini(file, 0, false, "");
    TRCV_DB& main = FRCV_DB.kovamain;
    main.server = ini.ReadString("KovaMain", "ConnectServer", "KOVAMAIN");
    main.client = ini.ReadString("KovaMain", "ConnectClient", "KOVAMAIN");
    Zugang(ini.ReadString("KovaMain", "Zugang", ""), main);
    main.DBType = d_None;
    struct {
      const char* section;
      const char* name;
      TRCV_DB* record;
    } const others[] = {{"Codes", "Codes", &FRCV_DB.codes}, {"RAZ", "RAZ_Daten", &FRCV_DB.RAZ}};
    for (const auto& o : others) {
      o.record->server = ini.ReadString(o.section, "ConnectServer", o.name);
      o.record->client = ini.ReadString(o.section, "ConnectClient", o.name);
      Zugang(ini.ReadString(o.section, "Zugang", ""), *o.record);
      o.record->DBType = static_cast<TEnumDBType>(ini.ReadInteger(o.section, "PartOf", 1) & 0xFF);
    }
  }
  FRCV_DB.usingFromServer = CheckDatabaseName();
}

void TCV_Database::saveINI(const std::string& pPath) {
  try {
    TIniFileEx2 ini(FileFor(pPath), 0, false, "");
    const TR_CV_DBS& d = FRCV_DB;
    ini.WriteString("KovaMain", "ConnectServer", d.kovamain.server);
    ini.WriteString("KovaMain", "ConnectClient", d.kovamain.client);
    ini.WriteString("KovaMain", "Zugang", ZugangOf(d.kovamain));
    ini.WriteString("Codes", "ConnectServer", d.codes.server);
    ini.WriteString("Codes", "Zugang", ZugangOf(d.codes));
    ini.WriteString("Codes", "ConnectClient", d.codes.client);
    ini.WriteInteger("Codes", "PartOf", d.codes.DBType);
    ini.WriteString("RAZ", "ConnectServer", d.RAZ.server);
    ini.WriteString("RAZ", "ConnectClient", d.RAZ.client);
    ini.WriteString("RAZ", "Zugang", ZugangOf(d.RAZ));
    ini.WriteInteger("RAZ", "PartOf", d.RAZ.DBType);
    ini.UpdateFile();
  } catch (const std::exception&) {
    // Writing the login file is best effort; the settings in memory stay.
  }
}

void TCV_Database::GetODBCList() {
  FODBCZugang.clear();
  FODBCCheck.clear();
  std::vector<std::string> user;
  if (const std::string path = UserODBCIniPath(); !path.empty()) user = ReadODBCDataSourceNames(path);
  RemoveBookkeeping(user);
  FODBCZugang = ReadODBCDataSourceNames(SystemODBCIniPath());
  RemoveBookkeeping(FODBCZugang);
  FODBCCheck = FODBCZugang;
  for (const std::string& name : user) {
    FODBCZugang.push_back("[Current user] " + name);
    FODBCCheck.push_back(name);
  }
}

void CVDB_Init() {
  if (CVDB) return;
  CVDB = std::make_unique<TCV_Database>();
  CVDB->loadINI("");
}

void gblDatabase_Initialize() { CVDB_Init(); }
void gblDatabase_Finalize() { CVDB.reset(); }

}  // namespace quarnel
