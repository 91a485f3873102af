// Rebuild from the archive's full data set, structure repair and the creation of
// the catalogue tables from nothing.

#include <string>

#include "oQuarnel.h"

namespace quarnel {
namespace {

constexpr size_t kBlockLimit = 128000;

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// SQL_SUCCESS and SQL_SUCCESS_WITH_INFO.
bool IsSuccessCode(int code) { return code == 0 || code == 1; }

}  // namespace

bool TQuarnel::doNewCreate(TResult pResult) {
  if (!connected()) return false;
  bool result = false;
  switch (pResult) {
    case rVersion: {
      bool codesEmptied = false;
      result = doNewVersion(&codesEmptied);
      // Once the code table has been emptied it is always filled again, so that
      // a failed edition refill never leaves the catalogue without codes.
      if (result || codesEmptied) {
        const bool codes = doNewCodes();
        result = result && codes;
      }
      break;
    }
    case rCodes:
      result = doNewCodes();
      break;
    case rOK:
      result = true;
      break;
    case rColVersion:
    case rColCodes:
    default:
      result = false;
      break;
  }
  if (result) Data.Version += " bis " + std::to_string(FYearlist.lastYear());
  return result;
}

bool TQuarnel::doNewVersion(bool* codesEmptied) {
  if (codesEmptied) *codesEmptied = false;
  if (!connected()) return false;
  TODBCConnection& db = *FDBConnect;
  bool result = true;
  TScriptText lst;
  if (!getNewData(false, lst)) return true;
  const std::string table = getNameVersion();
  try {
    if (!db.TableExists(table)) return false;
    db.Commit();
    db.ODBCExec("truncate table codes");
    if (codesEmptied) *codesEmptied = true;
    db.ODBCExec("truncate table " + table);
    db.Commit();
  } catch (const TODBCException&) {
    error(cuErrorReOrg, "Tabelle: " + Quoted(table) + " SQL delete");
    return false;
  }
  int icommit = 1;
  for (size_t i = 0; i < lst.lines.size(); ++i) {
    buildStatement(lst.lines[i], FStatement);
    try {
      db.ODBCExec(FStatement);
      ++icommit;
    } catch (const TODBCException&) {
      error(cuErrorReOrg, "Tabelle: " + Quoted(table) + " SQL Insert Zeile=" + std::to_string(i + 1));
      result = false;
    }
    if (icommit > 1000) {
      icommit = 1;
      db.Commit();
    }
  }
  db.Commit();
  return result;
}

bool TQuarnel::doNewCodes() {
  if (!connected()) return false;
  TODBCConnection& db = *FDBConnect;
  bool result = true;
  TScriptText lst;
  if (!getNewData(true, lst)) return true;
  try {
    if (db.ODBCInt("select count(*) from codes") > 0) {
      db.ODBCExec("truncate table codes");
      db.Commit();
    }
  } catch (const TODBCException&) {
    error(cuErrorReOrg, "Tabelle: \"codes\" SQL delete");
    return false;
  }
  const size_t n = lst.lines.size();
  const int64_t total = static_cast<int64_t>(n);
  int icommit = 1;
  if (FMultyRun) {
    multyClear();
    for (size_t i = 0; i < n; ++i) {
      processMessages();
      multyAppend(lst.lines[i]);
      if (FMultyList.size() >= kBlockLimit) {
        try {
          multySend();
        } catch (const TODBCException&) {
          error(cuErrorReOrg, "Tabelle: \"codes\" Zeile=" + std::to_string(i + 1));
          result = false;
        }
        multyClear();
      }
      if (i % 1000 == 0) process(static_cast<int64_t>(i) + 1, total);
    }
    // The last block; its failure is not caught.
    if (FMultyLines > 0) multySend();
    multyClear();
    icommit = 2;
  } else {
    for (size_t i = 0; i < n; ++i) {
      processMessages();
      try {
        FStatement.assign(lst.lines[i]);
        db.ODBCExec(FStatement);
        ++icommit;
      } catch (const TODBCException&) {
        error(cuErrorReOrg, "Tabelle: \"codes\" Zeile=" + std::to_string(i + 1));
        result = false;
      }
      if (i % 1000 == 0) process(static_cast<int64_t>(i) + 1, total);
      if (icommit > 10000) {
        icommit = 1;
        db.Commit();
      }
    }
  }
  if (icommit > 1) db.Commit();
  return result;
}

TResult TQuarnel::doTableReorg(std::string& errText) {
  int errNo = 0;
  errText.clear();
  if (!connected()) return rColVersion;
  TResult result = rOK;
  bool doCommit = false;
  bool lastFailed = false;
  const std::string table = getNameVersion();
  if (!isField(table, "jahr")) {
    const bool ok = addField(table, "jahr", errNo);
    lastFailed = !ok || !IsSuccessCode(errNo);
    if (lastFailed) {
      addErrorText(errText, "Fehler bei: " + Quoted(table) + "." + Quoted("jahr") + " !");
      result = rColVersion;
    } else {
      doCommit = true;
    }
  }
  if (!isField("codes", "fVersionbis")) {
    errNo = 0;
    const bool ok = addField("codes", "fVersionbis", errNo);
    lastFailed = !ok || !IsSuccessCode(errNo);
    if (lastFailed) {
      addErrorText(errText, "Fehler bei: " + Quoted("codes") + "." + Quoted("fVersionbis") + " !");
      result = rColVersion;
    } else {
      doCommit = true;
    }
  }
  if (!lastFailed) {
    if (doCommit) FDBConnect->Commit();
    bool codesEmptied = false;
    if (!doNewVersion(&codesEmptied)) {
      result = rVersion;
      if (codesEmptied) doNewCodes();
    } else if (!doNewCodes()) {
      result = rCodes;
    }
  }
  if (result == rOK) Data.Version += " bis " + std::to_string(FYearlist.lastYear());
  return result;
}

bool TQuarnel::addField(const std::string& pTable, const std::string& pField, int& errNo) {
  if (!connected()) return false;
  try {
    errNo = FDBConnect->ODBCExec("ALTER TABLE " + pTable + " ADD " + pField + " integer");
    return true;
  } catch (const TODBCException&) {
    return false;
  }
}

void TQuarnel::addErrorText(std::string& txt, const std::string& line) {
  if (!txt.empty()) txt += "\r\n";
  txt += line;
}

bool TQuarnel::isTable(const std::string& pTable) {
  try {
    FDBConnect->ODBCString("SELECT * FROM " + pTable);
    return true;
  } catch (const TODBCException&) {
    return false;
  }
}

bool TQuarnel::killTable(const std::string& Name) {
  if (!isTable(Name)) return true;
  try {
    FDBConnect->ODBCExec("DROP TABLE " + Name);
    return true;
  } catch (const TODBCException&) {
    return false;
  }
}

std::string TQuarnel::autoKey(const std::string& pField) const {
  switch (getDBType()) {
    case DBT_SYBASE:
      return pField + " INTEGER NOT NULL DEFAULT autoincrement";
    case DBT_MySQL:
      return pField + " INTEGER NOT NULL AUTO_INCREMENT";
    case DBT_SQLServer:
      return pField + " INTEGER IDENTITY(1,1) PRIMARY KEY CLUSTERED";
    case DBT_ORACLE:
    case DBT_PostgreSQL:
    default:
      return pField + " INTEGER NOT NULL";
  }
}

std::string TQuarnel::primKey(const std::string& pkey) const {
  if (getDBType() == DBT_SYBASE) return "PRIMARY KEY (" + pkey + ") WITH HASH SIZE 10)";
  return "PRIMARY KEY (" + pkey + "))";
}

bool TQuarnel::doCreateAndFill() {
  if (!connected()) return false;
  TODBCConnection& db = *FDBConnect;
  bool result = false;
  const std::string table = getNameVersion();
  if (!killTable("codes") || !killTable(table) || !killTable("katalog")) return false;
  const bool sqlServer = getDBType() == DBT_SQLServer;
  try {
    db.ODBCExec("CREATE TABLE codes (" + autoKey("nr") + "," + "Code varchar(32) DEFAULT NULL," +
                "Name varchar(1024) DEFAULT NULL," + "Bemerkung varchar(256) DEFAULT NULL," +
                "fVersion integer DEFAULT NULL," + "fVersionbis integer DEFAULT NULL" +
                (sqlServer ? std::string(")") : "," + primKey("nr")));
    db.ODBCExec("CREATE INDEX Codes_01 ON codes (Code)");
    db.ODBCExec("CREATE INDEX Codes_02 ON codes (fVersion, Code)");
    db.Commit();
    db.ODBCExec("CREATE TABLE katalog (" + autoKey("nr") + "," + "Name varchar(128) DEFAULT NULL" +
                (sqlServer ? std::string(")") : "," + primKey("nr")));
    db.ODBCExec("INSERT INTO katalog (Name) VALUES('ICD 10');");
    db.ODBCExec("INSERT INTO katalog (Name) VALUES('OP 301'); ");
    db.ODBCExec("INSERT INTO katalog (Name) VALUES('Postleitzahl'); ");
    db.ODBCExec("INSERT INTO katalog (Name) VALUES('AVB-Listel'); ");
    db.ODBCExec("INSERT INTO katalog (Name) VALUES('NA ZEK-Liste'); ");
    db.Commit();
    db.ODBCExec("CREATE TABLE " + table + " (" + "nr integer NOT NULL," + "Name varchar(128) DEFAULT NULL," +
                "fKatalog integer DEFAULT NULL," + "jahr integer DEFAULT NULL," + primKey("nr"));
    db.ODBCExec("CREATE INDEX version_01 ON " + table + " (fKatalog)");
    result = true;
    db.Commit();
  } catch (const TODBCException&) {
    // The block ends silently; the answer keeps its value.
  }
  if (result) {
    const bool editions = doNewVersion();
    const bool codes = doNewCodes();
    result = editions && codes;
  }
  return result;
}

}  // namespace quarnel
