// Unique keys drawn from key tables, and the clean-up of those tables when a
// connection that drew keys disconnects.
//
// SQL Anywhere and MySQL number through one key table per data table
// ("CORVANEAutoFeed_" + the table's name upper-cased); SQL Server records every
// key drawn in one shared table written on a second connection. PostgreSQL and
// SQLite keep every drawn key as the primary key of such a per-table key table
// (see DrawFromKeyList). Other engines have no key source and refuse the drawing.
#include "cvodbc32_uniquekey.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "Cp1252.h"
#include "PathResolver.h"
#include "cvIO.h"
#include "cvString.h"
#include "cvodbc32.h"
#include "cvodbc32_cursor.h"

namespace quarnel {
namespace {

constexpr const char* kKeyTablePrefix = "CORVANEAutoFeed_";

// Attempts of one drawing on the key-list engines before a conflict is given up.
constexpr int kKeyListAttempts = 20;

std::function<void()>& BeforeKeyInsert() {
  static std::function<void()> hook;
  return hook;
}

bool Contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

void AddOnce(std::vector<std::string>& list, const std::string& s) {
  if (!Contains(list, s)) list.push_back(s);
}

void WriteUniqueKeyLog(const std::string& line) {
  if (!g_bWriteUniqueKeyLOG) return;
  try {
    AppendLogFile(ProgramSubFolder("LOG") + "CVODBC32-Uniquekey.log", line);
  } catch (const std::exception&) {
    // The key is drawn; only its log line is lost.
  }
}

std::function<void()>& BeforeCleanUpProbe() {
  static std::function<void()> hook;
  return hook;
}

// Whether a key table exists, asked while the connection is being closed: the
// schema probe, watched by the statement time-out like every driver call, so
// that a server that stopped answering cannot hold the disconnect (and the
// program's exit). The disconnect connects nothing again, so a lost connection
// only fails the probe.
bool KeyTableExistsWhileClosing(TODBCConnection& c, const std::string& TableName) {
  if (BeforeCleanUpProbe()) BeforeCleanUpProbe()();
  return c.TableExists(TableName);
}

bool IsSQLite(const TODBCConnection& c) {
  return c.fDBEngineType == DBT_OTHER && AnsiUpperCase(c.fDriverName).find("SQLITE") != std::string::npos;
}

// The largest value of the key column, lifted to 1,000,000,000 for the form
// tables whose keys start there.
std::int64_t ColumnMaximum(TODBCConnection& c, const std::string& TableName, const std::string& ColumnName) {
  std::int64_t m = c.ODBCInt("select coalesce(max(" + ColumnName + "),0) from " + TableName);
  const std::string upper = AnsiUpperCase(TableName);
  if (upper.rfind("FORMULARID_", 0) == 0 && upper != "FORMULARID_60" && upper != "FORMULARID_61")
    m = std::max<std::int64_t>(m, 1000000000);
  return m;
}

std::string KeyLogLine(const std::string& TableName, const std::string& ColumnName, std::int64_t m,
                       std::int64_t r, bool created, bool moved) {
  std::string line =
      "Uniquekey: " + TableName + "/" + ColumnName + ": " + std::to_string(m) + "/" + std::to_string(r);
  if (created) line += ", create table CorvaneAutoFeed";
  if (moved) line += ", Set specific value in CorvaneAutoFeed";
  return line;
}

// Whether the key table exists, asked of the engine's catalogue (a failing
// probe statement would land in the database error log).
bool KeyListTableExists(TODBCConnection& c, const std::string& keyTable) {
  const std::string name = c.QuoteString(AnsiUpperCase(keyTable));
  if (c.fDBEngineType == DBT_PostgreSQL)
    return c.ODBCInt(
               "select count(*) from information_schema.tables where table_schema = current_schema() and "
               "upper(table_name) = " +
               name) > 0;
  return c.ODBCInt("select count(*) from sqlite_master where type = 'table' and upper(name) = " + name) > 0;
}

// PostgreSQL and SQLite: the key table holds every key drawn as its primary
// key. A key is one above both the column's maximum and the largest key drawn
// so far; it counts as drawn once its row is inserted. When another connection
// inserted the same number first, the primary key refuses the second row and
// the drawing starts again, so two connections never hand out the same key.
// Rows are never deleted: a drawing that read an older maximum would otherwise
// find its number free again.
std::int64_t DrawFromKeyList(TODBCConnection& c, const std::string& TableName,
                             const std::string& ColumnName) {
  const std::string keyTable = kKeyTablePrefix + AnsiUpperCase(TableName);
  AddOnce(c.fAdditionalAutoFeedTables, keyTable);
  bool created = false;
  if (!KeyListTableExists(c, keyTable)) {
    try {
      c.ODBCExec("create table " + keyTable + " (nr bigint not null primary key)");
      created = true;
    } catch (const TODBCException&) {
      // Another connection may have created it in the meantime.
      if (!KeyListTableExists(c, keyTable)) throw;
    }
  }
  const std::int64_t m = ColumnMaximum(c, TableName, ColumnName);
  for (int attempt = 1;; ++attempt) {
    const std::int64_t r = std::max(m, c.ODBCInt("select coalesce(max(nr),0) from " + keyTable)) + 1;
    if (BeforeKeyInsert()) BeforeKeyInsert()();
    try {
      c.ODBCExec("insert into " + keyTable + " values(" + std::to_string(r) + ")");
    } catch (const TODBCException&) {
      // Only a number drawn by someone else in the meantime is tried again.
      if (attempt >= kKeyListAttempts ||
          c.ODBCInt("select count(*) from " + keyTable + " where nr = " + std::to_string(r)) == 0)
        throw;
      continue;
    }
    WriteUniqueKeyLog(KeyLogLine(TableName, ColumnName, m, r, created, false));
    return r;
  }
}

}  // namespace

void SetUniqueKeyBeforeInsertForTesting(std::function<void()> Hook) { BeforeKeyInsert() = std::move(Hook); }

void SetKeyTableCleanUpProbeHookForTesting(std::function<void()> Hook) {
  BeforeCleanUpProbe() = std::move(Hook);
}

std::int64_t TODBCConnection::UniqueKeyITS(const std::string& TableName, const std::string& ColumnName) {
  if (fDBEngineType == DBT_SQLServer) {
    const std::int64_t r = UniqueKey_SQLServer(TableName, ColumnName);
    DeleteUniqueKeyTables = true;
    return r;
  }
  if (fDBEngineType == DBT_PostgreSQL || IsSQLite(*this)) {
    const std::int64_t r = DrawFromKeyList(*this, TableName, ColumnName);
    DeleteUniqueKeyTables = true;
    return r;
  }
  if (fDBEngineType != DBT_SYBASE && fDBEngineType != DBT_MySQL)
    throw EodbcOtherExc("Eindeutige Schl\xFCssel werden f\xFCr diese Datenbank nicht unterst\xFCtzt (" +
                        DBEngineTyp() + "): " + TableName + "/" + ColumnName);

  std::string keyTable = kKeyTablePrefix + AnsiUpperCase(TableName);
  AddOnce(fAdditionalAutoFeedTables, keyTable);
  bool created = false;
  if (!TableExists(keyTable)) {
    if (fDBEngineType == DBT_SYBASE)
      ODBCExec("CREATE TABLE DBA." + keyTable + " (nr BIGINT NOT NULL PRIMARY KEY DEFAULT AUTOINCREMENT)");
    else
      ODBCExec("create table " + keyTable + " (nr BIGINT NOT NULL PRIMARY KEY AUTO_INCREMENT)");
    created = true;
  } else {
    // Another program of the family may have created it in another spelling.
    keyTable = StoredTableName(keyTable);
  }

  const std::int64_t m = ColumnMaximum(*this, StoredTableName(TableName), ColumnName);

  // Inserts one row into the key table; the number the database gave it.
  auto lastId = [&]() -> std::int64_t {
    ODBCExec("insert into " + keyTable + " values(default)");
    if (fDBEngineType == DBT_SYBASE) return ODBCInt("SELECT @@identity FROM dummy FOR UPDATE");
    return ODBCInt("select last_Insert_ID()");
  };

  std::int64_t r = lastId();
  bool moved = false;
  while (m >= r) {
    moved = true;
    if (m - 3 > r) ODBCExec("insert into " + keyTable + " values(" + std::to_string(m - 2) + ")");
    const std::int64_t next = lastId();
    // Every drawing must give a larger number; a key table that does not number
    // its rows would otherwise keep this loop running for ever.
    if (next <= r)
      throw EodbcOtherExc("UniqueKey: " + keyTable + " vergibt keine steigenden Nummern (" +
                          std::to_string(r) + ", " + std::to_string(next) + ")");
    r = next;
  }

  WriteUniqueKeyLog(KeyLogLine(TableName, ColumnName, m, r, created, moved));
  DeleteUniqueKeyTables = true;
  return r;
}

std::int64_t TODBCConnection::UniqueKey_SQLServer(const std::string& TabName, const std::string& ColName) {
  TODBCConnection second(fDataSource, fUID, fPWD);
  if (UsedUniqueKeys.empty()) {
    try {
      second.ODBCExec("create table CORVANEAutoFeed_SQLServer (nr int, Test int, TabSpalte varchar(255))");
    } catch (const TODBCException&) {
      // The shared key table exists already.
    }
  }
  const std::string keyName = FastUpperCase(TabName) + "_" + FastUpperCase(ColName);
  std::int32_t r = static_cast<std::int32_t>(second.ODBCInt(
      "select IsNull(Max(nr), 0)+1 from CorvaneAutoFeed_SQLServer where TabSpalte=" + QuoteString(keyName)));
  if (!Contains(UsedUniqueKeys, keyName)) {
    const auto column =
        static_cast<std::int32_t>(ODBCInt("select IsNull(Max(" + ColName + "), 0)+1 from " + TabName));
    r = std::max(r, column);
    UsedUniqueKeys.push_back(keyName);
  } else if (r < 2) {
    throw std::logic_error("UniqueKey M-SQL-Server Result<2");
  }
  second.ODBCExec("insert into CORVANEautofeed_SQLServer(Nr, TabSpalte) values(" + std::to_string(r) + ", " +
                  QuoteString(keyName) + ")");
  second.Commit();
  return r;
}

void TODBCConnection::CleanUpUniqueKeyTables() {
  // Once per connect: a second disconnect of the same connection (its
  // destruction after an explicit disconnect) has no driver connection to use.
  DeleteUniqueKeyTables = false;
  if (ODBCDBC == SQL_NULL_HDBC) return;
  switch (fDBEngineType) {
    case DBT_ORACLE:
      ODBCExec("delete from corvaneAutoFeed_oracle");
      break;
    case DBT_SQLServer: {
      std::vector<std::string> deletes;
      {
        std::unique_ptr<TODBCNewCursor> cursor(CreateNewCursor(
            "select max(nr) as nr, tabspalte from corvaneautofeed_sqlserver group by tabspalte"));
        // The key name as stored, every byte kept: the delete must meet its own rows.
        for (; !cursor->Eof(); cursor->ODBCNext())
          deletes.push_back("delete from corvaneautofeed_sqlserver where nr<" +
                            std::to_string(cursor->Int64Val("nr")) +
                            " and tabspalte=" + TextLiteral(cursor->RawStrVal("tabspalte")));
      }
      for (const std::string& d : deletes) ODBCExec(d);
      Commit();
      break;
    }
    case DBT_SYBASE:
    case DBT_MySQL: {
      for (const std::string& name : UsedUniqueKeys) {
        bool exists = false;
        try {
          exists = KeyTableExistsWhileClosing(*this, kKeyTablePrefix + name);
        } catch (const std::exception&) {
          break;
        }
        if (!exists) continue;
        try {
          ODBCExec("delete from " + StoredTableName(kKeyTablePrefix + name));
        } catch (const std::exception&) {
          // The next table is emptied all the same.
        }
      }
      Commit();
      // The key tables as the database stores them: other programs of the
      // family create them too, in their own spellings.
      if (KeyTableExistsWhileClosing(*this, "corvaneAutoFeed"))
        ODBCExec("delete from " + StoredTableName("corvaneAutoFeed"));
      if (FUseMultiFeedEx) {
        if (KeyTableExistsWhileClosing(*this, "corvaneAutoFeedEx"))
          ODBCExec("delete from " + StoredTableName("corvaneAutofeedEx"));
        for (const std::string& name : fAdditionalAutoFeedTables)
          if (KeyTableExistsWhileClosing(*this, name)) ODBCExec("delete from " + StoredTableName(name));
      }
      break;
    }
    default:
      break;
  }
  Commit();
}

}  // namespace quarnel
