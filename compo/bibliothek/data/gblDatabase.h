#pragma once
// Login settings of the three databases: the main product's database, the
// catalogue database and the secondary database RAZ, kept in "ZUGANG.INI" (kind
// iniZugang). Each has a server-side and a client-side data-source name, a user,
// a password and its relation to the main database. Stored logins are
// scrambled (EncodeString of user, TAB, password); in memory they are plain and
// are never written to a log.
//
// The data-source lists come from the driver manager's files: the machine-wide
// list $ODBCSYSINI/odbc.ini (default /etc/odbc.ini), then the current user's
// $ODBCINI (default ~/.odbc.ini).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cvodbc32.h"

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

// The driver manager's data-source files as file-system paths.
std::string SystemODBCIniPath();
std::string UserODBCIniPath();  // empty when neither $ODBCINI nor $HOME is set
// The data-source name of one line of an odbc.ini file: the text between "["
// and "]", blanks, TABs and CR trimmed, converted from the file's UTF-8 to
// program text. Nothing when the line is no section line or the name holds a
// character Windows-1252 cannot hold (such a source can be neither shown nor
// named by the program). Every reader of the driver manager's files uses it.
std::optional<std::string> ODBCIniSectionName(std::string_view line);
// The section names of an odbc.ini file in file order as program text
// (ODBCIniSectionName), each name once (the first spelling when names differ
// only in ASCII letter case); the bookkeeping sections included. Empty when the
// file is missing or unreadable.
std::vector<std::string> ReadODBCDataSourceNames(const std::string& fsPath);
// The lines of section `Section` (program text) of the driver manager's file
// `fsPath`, as the driver manager finds it: the first section of that name,
// names compared without regard to ASCII letter case, up to the next section
// line. False when the file has no such section.
bool ReadODBCSectionLines(const std::string& fsPath, const std::string& Section, std::vector<std::string>& Lines);
// The value of `Key` among a section's lines, trimmed: the first of equal keys,
// compared without regard to ASCII letter case; comment lines ("#", ";")
// skipped. Nothing when the key is not there.
std::optional<std::string> ODBCKeyValue(const std::vector<std::string>& Lines, const std::string& Key);
// The lines of the data source `DataSource`: the first of the user's list and
// the system list that holds the source decides, with its own lines only.
std::vector<std::string> ReadODBCDataSourceLines(const std::string& DataSource);
// The value of attribute `Key` of the data source `DataSource` as the driver
// manager finds it (ReadODBCDataSourceLines, ODBCKeyValue). Nothing when the
// source or the key is not there.
std::optional<std::string> ReadODBCDataSourceValue(const std::string& DataSource, const std::string& Key);
// "ODBC", or a name containing "ODBC Fi" or "ODBC DA" (ASCII letter case
// ignored): the driver manager's own bookkeeping, no data source.
bool IsODBCBookkeepingName(const std::string& Name);

}  // namespace quarnel
