// Statement execution, commit, the last error, the mapping of errors onto the
// exception family, the database error logs and the statement log.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "Cp1252.h"
#include "PathResolver.h"
#include "cvIO.h"
#include "cvodbc32.h"
#include "cvodbc32_mask.h"

namespace quarnel {

namespace {

// Drops the statement handle on every path out of an execution.
class TStatementHandle {
 public:
  explicit TStatementHandle(SQLHSTMT h) noexcept : h_(h) {}
  ~TStatementHandle() {
    if (h_ != SQL_NULL_HSTMT) ODBC32.SQLFreeStmt(h_, SQL_DROP);
  }
  TStatementHandle(const TStatementHandle&) = delete;
  TStatementHandle& operator=(const TStatementHandle&) = delete;

 private:
  SQLHSTMT h_;
};

// Restores a flag when the scope ends.
class TFlagScope {
 public:
  explicit TFlagScope(bool& flag) noexcept : flag_(flag), old_(flag) { flag_ = true; }
  ~TFlagScope() { flag_ = old_; }
  TFlagScope(const TFlagScope&) = delete;
  TFlagScope& operator=(const TFlagScope&) = delete;

 private:
  bool& flag_;
  bool old_;
};

// The folder "Log" beside the program (in whatever letter case it exists;
// created as "LOG" when missing), as program text with a trailing "/".
std::string LogFolder() {
  std::string folder = ExecutablePath() + "Log";
  std::string fs = FileSystemPath(folder);
  struct stat st;
  if (::stat(fs.c_str(), &st) != 0) ::mkdir(FileSystemPath(ExecutablePath() + "LOG").c_str(), 0777);
  return folder + "/";
}

}  // namespace

int TODBCConnection::ExecSQL(const char* Statement, std::size_t Length) {
  ClearLastError();
  fsqllastStm.assign(Statement, Length);
  SQLHSTMT h = SQL_NULL_HSTMT;
  SQLRETURN rc = ODBC32.SQLAllocStmt(ODBCDBC, &h);
  if (!SQL_SUCCEEDED(rc)) {
    // No statement handle: the connection's diagnostic tells why.
    fsqlcode = rc;
    SetLastError(SQL_NULL_HSTMT);
    if (!IgnoreAnyError) RaiseExceptions();
    return fsqlcode;
  }
  TStatementHandle statement(h);
  fsqlcode = ODBC32.SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(fsqllastStm.data()), SQL_NTS);
  if (fsqlcode >= 0 && ODBC32.SQLMoreResults) {
    // A text of several statements reports a failure further in only here;
    // the failure is the whole text's.
    SQLRETURN more;
    do {
      more = ODBC32.SQLMoreResults(h);
    } while (SQL_SUCCEEDED(more));
    if (more != SQL_NO_DATA) fsqlcode = more;
  }
  if (fsqlcode < 0) {
    SetLastError(h);
    if (!IgnoreAnyError) RaiseExceptions();
  }
  return fsqlcode;
}

int TODBCConnection::ODBCExec(const std::string& Statement) {
  if (Statement.empty()) return 0;
  std::string own;
  std::string_view stm(Statement);
  if (AutoSQLConverter) {
    own = SqlSyntaxReplace(Statement, this);
    stm = own;
  } else if (&Statement == &fsqllastStm) {
    // The execution overwrites the last statement; keep the caller's text.
    own = Statement;
    stm = own;
  }
  if (!stm.empty() && stm.back() == ';') stm.remove_suffix(1);
  // A text of nothing but blanks and line breaks (an empty script line, or a
  // block of only empty lines) executes nothing and raises nothing, as callers
  // expect; the drivers here would report it as a failed statement.
  if (stm.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    ClearLastError();
    return 0;
  }

  const bool logging = bSQLStatementLog_Active;
  std::chrono::steady_clock::time_point start;
  if (logging) start = std::chrono::steady_clock::now();
  std::exception_ptr held;
  try {
    ExecSQL(stm.data(), stm.size());
    if (logging) {
      auto ms =
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
      std::string line = "ODBCExec(" + std::to_string(ms.count()) + " ms): ";
      line.append(stm);
      AppendToSQLStatementLog(MaskODBCSecrets(std::move(line)));
    }
  } catch (const TODBCException&) {
    held = std::current_exception();
  }

  const int code = fsqlcode;
  if (code < 0) {
    // MySQL/MariaDB report a lost server connection as 2006 (gone away), 2013
    // (lost during the query, after the server killed the session) or 5014 (write
    // error on a connection the server closed after its idle timeout).
    const bool mysql = fDBEngineType == DBT_MySQL;
    const bool lostWithDisconnect =
        code == -85 || code == -308 || (mysql && (code == -2006 || code == -2013 || code == -5014));
    const bool lostHandle = code == -2 || (mysql && code == -11);
    // No reconnect from inside a disconnect or another reconnect of this connection.
    if ((lostWithDisconnect || lostHandle) && !fDisconnecting && !fReconnecting) {
      {
        TFlagScope reconnecting(fReconnecting);
        if (lostWithDisconnect)
          Disconnect();
        else
          DropDriverConnection();
        try {
          Connect(false);
        } catch (const std::exception&) {
          // The second execution finds no connection and reports that.
        }
      }
      return ExecSQL(stm.data(), stm.size());
    }
    if (held) std::rethrow_exception(held);
  }
  return fsqlcode;
}

void TODBCConnection::Commit() {
  if (!FReadOnly && !CommitFailed) {
    try {
      ODBCExec("commit");
      CommitFailed = false;
    } catch (const std::exception&) {
      CommitFailed = true;
    }
  }
  if (CommitFailed) EndTran(true);
}

void TODBCConnection::EndTran(bool Committing) {
  fsqlcode = ODBC32.SQLEndTran(SQL_HANDLE_DBC, ODBCDBC, Committing ? SQL_COMMIT : SQL_ROLLBACK);
}

void TODBCConnection::ODBCBlobExecInit(bool DoFreeMem) {
  if (DoFreeMem) {
    for (int i = 0; i < BlobListCount && i < static_cast<int>(BlobListDaten.size()); ++i) {
      std::free(BlobListDaten[i]);
      BlobListDaten[i] = nullptr;
      BlobListLaenge[i] = 0;
    }
  }
  BlobListCount = 0;
}

void TODBCConnection::ClearLastError() {
  fsqlcode = 0;
  fsqlmsg.clear();
  std::strcpy(sqlstate, "000000");
}

void TODBCConnection::SetLastError(SQLHSTMT aStatementHandle) {
  const int remembered = fsqlcode;
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[255] = {};
  SQLSMALLINT length = 0;
  SQLRETURN rc = ODBC32.SQLError(ODBCEnv, ODBCDBC, aStatementHandle, state, &native, message,
                                 static_cast<SQLSMALLINT>(sizeof message), &length);
  if (SQL_SUCCEEDED(rc)) {
    std::memcpy(sqlstate, state, 5);
    sqlstate[5] = '\0';
    message[sizeof message - 1] = '\0';
    fsqlmsg = reinterpret_cast<const char*>(message);
  } else {
    // No diagnostic at all (an invalid handle, or the driver recorded none).
    native = 0;
    sqlstate[0] = '\0';
    fsqlmsg.clear();
  }
  if (remembered < 0) {
    // A failed call stays a failure whatever number the driver gives: a positive
    // native number is held negated, a negative one as it is, and without one
    // the call's own result code.
    fsqlcode = native > 0 ? -native : (native < 0 ? native : remembered);
  } else if (SQL_SUCCEEDED(rc)) {
    fsqlcode = native;
  }
}

int TODBCConnection::ExtendedError(std::string& f) const {
  f = fsqlmsg + " [" + sqlstate + "] " + fsqllastStm;
  return fsqlcode;
}

void TODBCConnection::RaiseExceptions() {
  std::string extended;
  const int code = ExtendedError(extended);
  extended = MaskODBCSecrets(std::move(extended));
  char number[16];
  std::snprintf(number, sizeof number, "%4d", code);
  const std::string line = "DSN:\"" + fDataSource + "\" " + number + " '" + extended + "'";
  if (fDBEngineType == DBT_SYBASE && code == -210) {
    try {
      AppendToDBErrorLog(line, false);
      LogServerConnectionInfos();
    } catch (...) {
      // The report is a diagnostic extra; the error itself is raised below.
    }
  }
  // SQL Server refuses "commit" in auto-commit mode (3902); Commit expects that.
  if (UseDBErrorLOG && !(fDBEngineType == DBT_SQLServer && code == -3902)) AppendToDBErrorLog(line, false);
  if (code < 0 && MakeConnectionDumpOnException) {
    try {
      std::string dump = MaskODBCSecrets(MakeConnectionDump());
      if (!dump.empty()) AppendToDBErrorLog(dump, false);
    } catch (...) {
      // As above.
    }
  }
  RaiseODBCException(code, DBEngineTyp(), extended, sqlstate);
}

std::string TODBCConnection::GetODBCErrorText(SQLSMALLINT Typ, SQLHANDLE tmphstm) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR message[512] = {};
  SQLSMALLINT length = 0;
  ODBC32.SQLGetDiagRec(Typ, tmphstm, 1, state, &native, message, static_cast<SQLSMALLINT>(sizeof message),
                       &length);
  message[sizeof message - 1] = '\0';
  return std::string(reinterpret_cast<const char*>(state)) + " " + reinterpret_cast<const char*>(message);
}

void TODBCConnection::AppendToDBErrorLog(const std::string& ErrorMessage, bool AppError) {
  try {
    AppendLogFile(LogFolder() + (AppError ? "dberror.log" : "dberror_db.log"), ErrorMessage, true,
                  MaxLogSize);
  } catch (const std::exception&) {
    // A log that cannot be written loses the line; the caller's work goes on.
  }
}

void TODBCConnection::AppendToSQLStatementLog(const std::string& x) {
  if (!bSQLStatementLog_Active) return;
  if (!sSQLStatementLog_Filter.empty() && AnsiLowerCase(x).find(sSQLStatementLog_Filter) == std::string::npos)
    return;
  if (!bSQLStatementLog_LogSelect && x.compare(0, 7, "Select(") == 0) return;
  try {
    AppendLogFile(LogFolder() + "SQLStatements/SQL_Statement_" + fComputerName + ".log", x, false,
                  MaxLogSize);
  } catch (const std::exception&) {
    // As above.
  }
}

}  // namespace quarnel
