#pragma once
// Internal interface between the scripted library's exported ODBC entry points
// (OdbcStubExports.cpp) and its behaviour (OdbcStubCore.cpp). Hidden symbols.

#include <sql.h>
#include <sqlext.h>

#include <mutex>
#include <string>

namespace odbcstub {

// The library's lock. Control functions always take it; an entry point takes
// it for its whole call (CallLock) once threads are switched on (by
// odbcstub_set_threads or a rule that blocks), so that calls from one thread
// pay nothing for it.
std::mutex& Lock();

// One call of an entry point: holds the lock when threads are on, and writes
// the call's answer into its journal entry (when it wrote one).
class CallLock {
 public:
  CallLock();
  ~CallLock();
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;
  SQLRETURN Answer(SQLRETURN rc);

 private:
  bool held_;
};

SQLRETURN AllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN FreeHandle(SQLSMALLINT type, SQLHANDLE h);
SQLRETURN FreeStmtOption(SQLHSTMT h, SQLUSMALLINT option);
SQLRETURN DriverConnect(SQLHDBC h, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out, SQLSMALLINT outMax,
                        SQLSMALLINT* outLength);
SQLRETURN Disconnect(SQLHDBC h);
SQLRETURN GetInfo(SQLHDBC h, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT length, SQLSMALLINT* outLength);
SQLRETURN ConnectSetting(const char* entry, SQLHDBC h, long what, long value);
SQLRETURN EndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion);
SQLRETURN SetEnvAttr(SQLHENV h, SQLINTEGER attr, SQLPOINTER value);
SQLRETURN Error(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                SQLSMALLINT length, SQLSMALLINT* outLength);
SQLRETURN GetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record, SQLCHAR* state,
                     SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT length, SQLSMALLINT* outLength);
SQLRETURN ExecDirect(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length);
SQLRETURN Prepare(SQLHSTMT h, SQLCHAR* text, SQLINTEGER length);
SQLRETURN ExecutePrepared(SQLHSTMT h);
SQLRETURN Catalog(const char* entry, SQLHSTMT h, std::string detail);
SQLRETURN MoreResults(SQLHSTMT h);
SQLRETURN NumResultCols(SQLHSTMT h, SQLSMALLINT* count);
SQLRETURN DescribeCol(SQLHSTMT h, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameMax,
                      SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                      SQLSMALLINT* nullable);
SQLRETURN BindCol(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT ctype, SQLPOINTER target, SQLLEN length,
                  SQLLEN* indicator);
SQLRETURN Fetch(SQLHSTMT h);
SQLRETURN GetData(SQLHSTMT h, SQLUSMALLINT column, SQLSMALLINT ctype, SQLPOINTER target, SQLLEN length,
                  SQLLEN* indicator);
SQLRETURN SetStmtAttr(SQLHSTMT h, SQLINTEGER attr, SQLPOINTER value);
SQLRETURN CloseCursorCall(SQLHSTMT h);
SQLRETURN RowCount(SQLHSTMT h, SQLLEN* count);
SQLRETURN Cancel(SQLHSTMT h);
SQLRETURN PlainStmtCall(const char* entry, SQLHSTMT h);

}  // namespace odbcstub
