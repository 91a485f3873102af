#pragma once
// Shared pieces of the engine tests: a program folder of its own with the
// settings file, an injected script archive, catalogue tables on a test
// database, and a recorder of the engine's callbacks.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ResourceRegistry.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "cvodbc32_cursor.h"
#include "oQuarnel.h"

namespace quarnel::enginetest {

using test::TempDir;
using test::TestDatabase;
using test::TestEngine;

// Each test runs with a program folder of its own (logs land there) holding
// the settings file with the support contact.
class ProgramFolderScope {
 public:
  ProgramFolderScope() {
    test::WriteFileBytes(dir_ / "Quarnel.ini",
                         "[Defaults]\r\nDataSource=codes\r\nUser=dba\r\nPassword=\r\n"
                         "[Support]\r\nEMail=hilfe@example.org\r\nPhone=0123\r\nFax=0124\r\n");
    SetExecutablePathForTesting(dir_.str());
  }
  ~ProgramFolderScope() { SetExecutablePathForTesting(""); }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

// Injects a script archive built from (name, text) pairs for the life of the object.
class InjectedArchive {
 public:
  explicit InjectedArchive(const std::vector<std::pair<std::string, std::string>>& members) {
    ZipWriter w;
    w.add("sql/", "");
    for (const auto& [name, text] : members) w.add("sql/" + name, text);
    SetResourceOverride(kScriptArchiveResource, w.finish());
  }
  ~InjectedArchive() { ClearResourceOverride(kScriptArchiveResource); }
  InjectedArchive(const InjectedArchive&) = delete;
  InjectedArchive& operator=(const InjectedArchive&) = delete;
};

// Empty catalogue tables with a numbering key on codes, written in each
// engine's own dialect (as the product's installation creates them).
struct TableShape {
  bool kversion = false;
  bool jahr = true;
  bool fVersionbis = true;
  bool indexes = false;
};

inline std::string CatalogTablesSql(TestEngine e, const TableShape& s = {}) {
  std::string key;
  switch (e) {
    case TestEngine::SQLite:
      key = "nr INTEGER PRIMARY KEY";
      break;
    case TestEngine::PostgreSQL:
      key = "nr serial PRIMARY KEY";
      break;
    case TestEngine::MariaDB:
      key = "nr integer NOT NULL AUTO_INCREMENT PRIMARY KEY";
      break;
  }
  std::string sql = "CREATE TABLE codes (" + key +
                    ", Code varchar(32), Name varchar(1024), Bemerkung varchar(256), fVersion integer" +
                    (s.fVersionbis ? ", fVersionbis integer" : "") + ");\n";
  sql += std::string("CREATE TABLE ") + (s.kversion ? "kversion" : "version") +
         " (nr integer NOT NULL PRIMARY KEY, Name varchar(128), fKatalog integer" +
         (s.jahr ? ", jahr integer" : "") + ");\n";
  if (s.indexes) {
    sql += "CREATE INDEX Codes_01 ON codes (Code);\n";
    sql += "CREATE INDEX Codes_02 ON codes (Code,fVersion);\n";
  }
  return sql;
}

// Statements run through the engine's native client, in one transaction.
// `Db` is a TestDatabase, a PrivateServer or a CharacterSetDatabase.
template <class Db>
void ClientRun(const Db& db, const std::string& statements) {
  std::string sql = db.engine() == TestEngine::MariaDB ? "START TRANSACTION;\n" : "BEGIN;\n";
  // The texts are Windows-1252, as the program sends them: PostgreSQL's client
  // encoding WIN1252, or a database's own where the server has no conversion to
  // it (LATIN1, LATIN9); MariaDB's latin1 by a statement, which also holds
  // where the server ignores what the client asks for at its login.
  if (db.engine() == TestEngine::PostgreSQL)
    sql =
        "SELECT set_config('client_encoding', CASE WHEN current_setting('server_encoding') IN ('LATIN1', "
        "'LATIN9') THEN current_setting('server_encoding') ELSE 'WIN1252' END, false);\n" +
        sql;
  else if (db.engine() == TestEngine::MariaDB)
    sql = "SET NAMES latin1;\n" + sql;
  sql += statements;
  sql += "\nCOMMIT;\n";
  db.clientExec(sql);
}

// The edition rows of a database complete up to `year` (numbers as the yearly
// scripts give them).
inline std::string EditionRows(int year, const std::string& table = "version") {
  std::string sql;
  auto row = [&](int nr, const std::string& name, int kind, int jahr) {
    sql += "insert into " + table + " (nr, name, fkatalog, jahr) values (" + std::to_string(nr) + ", '" +
           name + "', " + std::to_string(kind) + ", " + std::to_string(jahr) + ");\n";
  };
  row(1, "ICD 10", 1, 2003);
  row(2, "OP 301 2.0", 2, 2003);
  row(3, "ICD 10 2004", 1, 2004);
  row(4, "OP 301 2004 erweitert", 2, 2004);
  row(5, "Postleitzahl", 3, 1899);
  row(6, "AVB-Liste", 4, 1899);
  for (int y = 2005; y <= year; ++y) {
    row(2 * (y - 2002) + 1, "ICD 10 " + std::to_string(y), 1, y);
    row(2 * (y - 2002) + 2, "OP 301 " + std::to_string(y), 2, y);
  }
  row(99, "NA ZEK-Liste", 5, 1899);
  row(100, "AVB-Liste 2011", 4, 2011);
  return sql;
}

inline int IcdEdition(int year) { return 2 * (year - 2002) + 1; }

// A yearly update script in the archive's form: the two edition rows, a commit
// line, `newCodes` new code rows (one of them mentioning the word commit) with
// the validity of the two base codes extended, and a final commit line. Line
// `failAt` (0-based), when given, is replaced by a failing statement.
inline std::vector<std::string> YearLines(int year, int newCodes, int failAt = -1) {
  const int icd = IcdEdition(year);
  std::vector<std::string> l;
  l.push_back("insert into version (nr, fKatalog, name, jahr) values (" + std::to_string(icd) +
              ", 1, 'ICD 10 " + std::to_string(year) + "', " + std::to_string(year) + ");");
  l.push_back("insert into version (nr, fKatalog, name, jahr) values (" + std::to_string(icd + 1) +
              ", 2, 'OP 301 " + std::to_string(year) + "', " + std::to_string(year) + ");");
  l.push_back("commit;");
  l.push_back("update codes set fVersionBis = " + std::to_string(icd) +
              " where code = 'A00' and fVersionBis = " + std::to_string(icd - 2) + ";");
  l.push_back("update codes set fVersionBis = " + std::to_string(icd + 1) +
              " where code = '1-100' and fVersionBis = " + std::to_string(icd - 1) + ";");
  for (int i = 0; i < newCodes; ++i) {
    std::string name = i == 0 ? "Kein COMMIT n\xF6tig" : "Neuer Code " + std::to_string(i);
    l.push_back("insert into codes (code, name, bemerkung, fversion, fversionbis) values ('N" +
                std::to_string(year) + "." + std::to_string(i) + "', '" + name + "', '', " +
                std::to_string(icd) + ", " + std::to_string(icd) + ");");
  }
  l.push_back("commit;");
  if (failAt >= 0) l.at(static_cast<size_t>(failAt)) = "insert into no_such_table (x) values (1);";
  return l;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

// The base codes of the small catalogue, valid in the editions of `year`.
inline std::string BaseCodes(int year) {
  const int icd = IcdEdition(year);
  return "insert into codes (code, name, fversion, fversionbis) values ('A00', 'Cholera', 1, " +
         std::to_string(icd) + ");\n" +
         "insert into codes (code, name, fversion, fversionbis) values ('1-100', 'Klinische Untersuchung', "
         "2, " +
         std::to_string(icd + 1) + ");\n";
}

// Records the engine's callbacks.
struct Recorder {
  std::vector<std::pair<int64_t, int64_t>> progress;
  std::vector<std::pair<TEnumQuarnel, std::string>> errors;
  int messagePumps = 0;

  void attach(TQuarnel& q) {
    q.setOnProcess([this, &q](TQuarnel* s, int64_t pos, int64_t max) {
      EXPECT_EQ(s, &q);
      progress.emplace_back(pos, max);
    });
    q.setOnError([this, &q](TQuarnel* s, TEnumQuarnel kind, const std::string& info) {
      EXPECT_EQ(s, &q);
      errors.emplace_back(kind, info);
    });
    q.setProcessMessages([this] { ++messagePumps; });
  }
};

inline int64_t Count(TQuarnel& q, const std::string& sql) { return q.DBConnect()->ODBCInt(sql); }

// The recorded errors, one a line, for a failure message.
inline std::string ErrorLines(const Recorder& rec) {
  std::string s;
  for (const auto& [kind, info] : rec.errors) s += std::to_string(kind) + ": " + info + "\n";
  return s;
}

// The archive's full data set in tables of their own, full_version and
// full_codes, beside the catalogue tables (loaded through the engine's client;
// full_codes numbers its rows in the order of the member, as the catalogue's
// key does), so that the catalogue can be compared with it in the database.
// `Db` is a TestDatabase, a PrivateServer or a CharacterSetDatabase.
template <class Db>
void LoadFullDataTables(const Db& db) {
  std::string sql = CatalogTablesSql(db.engine());
  for (const char* table : {"codes", "version"}) {
    const std::string from = std::string("TABLE ") + table + " (";
    sql.replace(sql.find(from), from.size(), std::string("TABLE full_") + table + " (");
  }
  TScriptArchive archive;
  TScriptText text;
  const int year = [&] {
    for (int i = 0; i < archive.count(); ++i)
      if (archive.fileName(i).rfind("new_version_", 0) == 0)
        return std::stoi(archive.fileName(i).substr(12, 4));
    return 0;
  }();
  std::string rows;
  for (const char* member : {"new_version_", "new_codes_"}) {
    archive.extract(archive.find(member + std::to_string(year) + ".sql"), text);
    for (std::string_view line : text.lines) {
      const std::string_view head = line.substr(0, 12);
      rows += head == "insert into " ? "insert into full_" + std::string(line.substr(12)) : std::string(line);
      rows += "\n";
    }
  }
  db.clientExec(sql);
  ClientRun(db, rows);
}

// The number of rows in which the catalogue tables differ from the full data
// set loaded by LoadFullDataTables: rows missing, rows too many, and rows with
// another key, code, text (byte for byte) or edition. With `scriptNulls` the
// empty values that the 2007 and 2008 statement forms leave are no difference:
// the year of those years' editions (11 to 14) and the end of validity of a row
// they inserted that no later year extended. The first differing keys go to
// `keys`. `editionTable` names the edition table as the test created it
// (empty: version, or kversion where the engine found that).
inline int64_t RowsDifferingFromFullData(TQuarnel& q, TestEngine e, bool scriptNulls,
                                         std::string* keys = nullptr, const std::string& editionTable = "") {
  auto same = [e](const std::string& a, const std::string& b) {
    switch (e) {
      case TestEngine::MariaDB:
        return "BINARY " + a + " <=> BINARY " + b;
      case TestEngine::PostgreSQL:
        return a + " IS NOT DISTINCT FROM " + b;
      case TestEngine::SQLite:
        break;
    }
    return a + " IS " + b;
  };
  const std::string version = !editionTable.empty() ? editionTable
                              : q.DB_k_Version()    ? "kversion"
                                                    : "version";
  const std::string early = "f.fversion between 11 and 14";
  const std::string codesDiffer =
      "select f.nr from full_codes f left join codes c on c.nr = f.nr where c.nr is null or not (" +
      same("c.code", "f.code") + " and " + same("c.name", "f.name") + " and " +
      same("c.fversion", "f.fversion") + " and (" + same("c.fversionbis", "f.fversionbis") +
      (scriptNulls ? " or (c.fversionbis is null and f.fversionbis = f.fversion and " + early + ")" : "") +
      ")) union all select c.nr from codes c where not exists (select 1 from full_codes f where f.nr = c.nr)";
  const std::string editionsDiffer = "select f.nr from full_version f left join " + version +
                                     " c on c.nr = f.nr where c.nr is null or not (" +
                                     same("c.name", "f.name") + " and " + same("c.fkatalog", "f.fkatalog") +
                                     " and (" + same("c.jahr", "f.jahr") +
                                     (scriptNulls ? " or (c.jahr is null and f.nr between 11 and 14)" : "") +
                                     ")) union all select c.nr from " + version +
                                     " c where not exists (select 1 from full_version f where f.nr = c.nr)";
  TODBCConnection& c = *q.DBConnect();
  int64_t n = 0;
  for (const auto& [what, query] :
       {std::pair<const char*, std::string>{"code", codesDiffer}, {"edition", editionsDiffer}}) {
    std::unique_ptr<TODBCNewCursor> cursor(c.CreateNewCursor(query));
    for (; !cursor->Eof(); cursor->ODBCNext(), ++n) {
      if (keys && n < 8) *keys += std::string(what) + " " + cursor->GetStringData(0) + "; ";
    }
  }
  return n;
}

}  // namespace quarnel::enginetest
