#pragma once
// Login settings of the three databases: the main product's database, the
// catalogue database and the secondary database RAZ, kept in "ZUGANG.INI" (kind
// iniZugang). Each has a server-side and a client-side data-source name, a user,
// a password and its relation to the main database. Stored logins are
// scrambled (EncodeString of user, TAB, password); in memory they are plain and
// are never written to a log.
//
// The data-source lists come from the driver manager's files (cvodbc32_ini.h):
// the machine-wide list, then the current user's.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvodbc32.h"
#include "cvodbc32_ini.h"

namespace quarnel {

enum TEnumDB : int { db_KOVA = 0, db_Codes = 1, db_RAZ = 2, db_None = 3 };
enum TEnumDBType : std::uint8_t { d_None = 0, d_Own = 1, d_kovamain = 2 };

// Access data of one database.
struct TRCV_DB {
  std::string server;  // data-source name while the server-side names are in force
  std::string client;  // data-source name otherwise
  std::string User;
  std::string PW;
  TEnumDBType DBType = d_None;
  TDatabaseEngineType engine = DBT_SYBASE;  // kept with the record; nothing here sets it
};

struct TR_CV_DBS {
  bool usingFromServer = false;  // for all three databases at once
  TRCV_DB kovamain;
  TRCV_DB codes;
  TRCV_DB RAZ;
};

// The default login that an empty stored login stands for and that is written
// for a record without user or password. The program sets it at start from its
// settings file (the same values as the scrambler's default login); while it is
// unset, an operation that needs it raises EEncodeSettingsMissing.
void SetDefaultZugang(const std::string& User, const std::string& Password);
// The default login as set; empty texts while unset.
std::string DefaultZugangUser();
std::string DefaultZugangPassword();

class TCV_Database {
 public:
  // Empty access data, relation d_None, both data-source lists filled.
  TCV_Database();
  virtual ~TCV_Database() = default;
  TCV_Database(const TCV_Database&) = delete;
  TCV_Database& operator=(const TCV_Database&) = delete;

  // Creates a missing "ZUGANG.INI" (CheckZugang), then reads `pPath` +
  // "/Zugang.ini" (or the known file when `pPath` is empty) and decides whether
  // the server-side names are in force. Errors reading pass to the caller.
  void loadINI(const std::string& pPath);
  // Writes the three databases' settings to the file chosen as in loadINI;
  // every failure is ignored and the settings in memory stay.
  void saveINI(const std::string& pPath);
  // When the known "ZUGANG.INI" is missing: fills the settings from "RUNTIME.INI"
  // section "Lizenz", else "INIFILEEX.INI" section "Optionen", else the
  // built-in defaults, and writes the file.
  void CheckZugang();

  // Name, user and password in force. db_Codes and db_RAZ pick their own
  // record; every other value the main database.
  std::string getDBName(TEnumDB pDB) const;
  std::string getDBUser(TEnumDB pDB) const;
  std::string getDBPW(TEnumDB pDB) const;
  // EncodeString of user, TAB, password in force; no default substituted.
  std::string getRSALogin(TEnumDB pDB) const;

  void setDBServer(TEnumDB pDB, const std::string& Value);
  void setDBClient(TEnumDB pDB, const std::string& Value);
  void setDBUser(TEnumDB pDB, const std::string& Value);
  void setDBPW(TEnumDB pDB, const std::string& Value);
  // The main database's relation is always d_None.
  void setDbType(TEnumDB pDB, TEnumDBType Value);

  // True when the main database's server-side and client-side names differ
  // (lower case) and the server-side name is a registered data source.
  bool CheckDatabaseName() const;

  // User and password from a stored login; empty gives the default login.
  static void Zugang(const std::string& pString, TRCV_DB& pDB);
  // The stored login of the record: its own when both user and password are
  // set, else the default login.
  static std::string ZugangOf(const TRCV_DB& pDB);

  // Refills both data-source lists.
  void GetODBCList();

  bool FileExist() const { return FFileExist; }
  const TR_CV_DBS& RCV_DB() const { return FRCV_DB; }
  // Machine-wide names, then "[Current user] " + each of the user's names.
  const std::vector<std::string>& ODBCList() const { return FODBCZugang; }
  // The same names without prefix.
  const std::vector<std::string>& ODBCCheck() const { return FODBCCheck; }

 private:
  TRCV_DB& Record(TEnumDB pDB);
  const TRCV_DB* InForce(TEnumDB pDB) const;
  std::string FileFor(const std::string& pPath) const;

  bool FFileExist = false;
  TR_CV_DBS FRCV_DB;
  std::vector<std::string> FODBCZugang;
  std::vector<std::string> FODBCCheck;
};

extern std::unique_ptr<TCV_Database> CVDB;

// Creates and loads CVDB (loadINI with an empty folder) when it does not exist.
void CVDB_Init();

// Start section: CVDB_Init. Exit section: frees CVDB.
void gblDatabase_Initialize();
void gblDatabase_Finalize();

}  // namespace quarnel
