// The ODBC entry points of the scripted library. A build variant defines
// ODBCSTUB_OMIT_<entry> to leave one of them out (a driver manager lacking it).
#include "OdbcStubCore.h"

// extern "C" keeps the plain ODBC names unmangled, and default visibility exports each entry point
// from the shared library.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))
// Every entry point runs under the library's lock once threads are switched on.
#define STUB_CALL CallLock stubLock

using namespace odbcstub;

namespace {
// Turns an ODBC name argument into text for a catalog call's journal detail. A null pointer gives
// an empty string. SQL_NTS reads up to the terminating NUL. Any other length takes exactly that
// many bytes, so ("abc", 2) gives "ab".
std::string Name(SQLCHAR* p, SQLSMALLINT length) {
  if (!p) return {};
  if (length == SQL_NTS) return reinterpret_cast<const char*>(p);
  return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(length));
}
}  // namespace

#ifndef ODBCSTUB_OMIT_SQLAllocEnv
// This ODBC 2 form is routed through AllocHandle with no input handle, because an environment has
// no parent.
STUB_EXPORT SQLRETURN SQL_API SQLAllocEnv(SQLHENV* env) {
  STUB_CALL;
  // Answer records the core's return code in this call's journal entry and gives back the code to
  // return.
  return stubLock.Answer(AllocHandle(SQL_HANDLE_ENV, nullptr, env));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLFreeEnv
STUB_EXPORT SQLRETURN SQL_API SQLFreeEnv(SQLHENV env) {
  STUB_CALL;
  return stubLock.Answer(FreeHandle(SQL_HANDLE_ENV, env));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLDriverConnect
// The window handle and the completion flag are dropped, so the core never prompts and only sees
// the connection strings and the output buffer.
STUB_EXPORT SQLRETURN SQL_API SQLDriverConnect(SQLHDBC hdbc, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength,
                                               SQLCHAR* out, SQLSMALLINT outMax, SQLSMALLINT* outLength,
                                               SQLUSMALLINT) {
  STUB_CALL;
  return stubLock.Answer(DriverConnect(hdbc, in, inLength, out, outMax, outLength));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLAllocConnect
// The connection is allocated under the given environment, the same way SQLAllocHandle with
// SQL_HANDLE_DBC does it.
STUB_EXPORT SQLRETURN SQL_API SQLAllocConnect(SQLHENV env, SQLHDBC* dbc) {
  STUB_CALL;
  return stubLock.Answer(AllocHandle(SQL_HANDLE_DBC, env, dbc));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLFreeConnect
// The handle type is fixed here, while SQLFreeHandle passes on whatever type its caller gives.
STUB_EXPORT SQLRETURN SQL_API SQLFreeConnect(SQLHDBC dbc) {
  STUB_CALL;
  return stubLock.Answer(FreeHandle(SQL_HANDLE_DBC, dbc));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLFreeHandle
STUB_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE h) {
  STUB_CALL;
  return stubLock.Answer(FreeHandle(type, h));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLDisconnect
STUB_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  STUB_CALL;
  return stubLock.Answer(Disconnect(dbc));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLError
// All three handles reach the core, which decides which one's diagnostics to report.
STUB_EXPORT SQLRETURN SQL_API SQLError(SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt, SQLCHAR* state,
                                       SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT length,
                                       SQLSMALLINT* outLength) {
  STUB_CALL;
  return stubLock.Answer(Error(env, dbc, stmt, state, native, message, length, outLength));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLAllocStmt
// The statement is allocated under the connection, through the same AllocHandle path as
// SQLAllocHandle.
STUB_EXPORT SQLRETURN SQL_API SQLAllocStmt(SQLHDBC dbc, SQLHSTMT* stmt) {
  STUB_CALL;
  return stubLock.Answer(AllocHandle(SQL_HANDLE_STMT, dbc, stmt));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLAllocHandle
STUB_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  STUB_CALL;
  return stubLock.Answer(AllocHandle(type, input, output));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLCloseCursor
STUB_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
  STUB_CALL;
  return stubLock.Answer(CloseCursorCall(stmt));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLPrepare
STUB_EXPORT SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  STUB_CALL;
  return stubLock.Answer(Prepare(stmt, text, length));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLBindParameter
// Every binding argument is dropped. The core sees only the entry name and the statement handle,
// so the call is journalled and answered like the other plain statement calls.
STUB_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT,
                                               SQLSMALLINT, SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN,
                                               SQLLEN*) {
  STUB_CALL;
  return stubLock.Answer(PlainStmtCall("SQLBindParameter", stmt));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLBindCol
STUB_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT ctype,
                                         SQLPOINTER target, SQLLEN length, SQLLEN* indicator) {
  STUB_CALL;
  return stubLock.Answer(BindCol(stmt, column, ctype, target, length, indicator));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLPutData
// The data and its length are dropped, and only the entry name and statement reach the core.
STUB_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER, SQLLEN) {
  STUB_CALL;
  return stubLock.Answer(PlainStmtCall("SQLPutData", stmt));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLParamData
// The output pointer is never written, so a caller reading it after this call gets whatever it
// held before.
STUB_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER*) {
  STUB_CALL;
  return stubLock.Answer(PlainStmtCall("SQLParamData", stmt));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLExecute
STUB_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  STUB_CALL;
  return stubLock.Answer(ExecutePrepared(stmt));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLFreeStmt
// The option argument is passed on, unlike SQLFreeHandle, so the core can tell closing, unbinding
// and dropping apart.
STUB_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  STUB_CALL;
  return stubLock.Answer(FreeStmtOption(stmt, option));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLExecDirect
STUB_EXPORT SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  STUB_CALL;
  return stubLock.Answer(ExecDirect(stmt, text, length));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLFetch
STUB_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  STUB_CALL;
  return stubLock.Answer(Fetch(stmt));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLFetchScroll
// Only SQL_FETCH_NEXT is served, as a plain Fetch. Any other orientation answers SQL_ERROR without
// entering the core, and the offset is ignored. Answer still records that error.
STUB_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN) {
  STUB_CALL;
  return stubLock.Answer(orientation == SQL_FETCH_NEXT ? Fetch(stmt) : SQL_ERROR);
}
#endif
#ifndef ODBCSTUB_OMIT_SQLSetStmtAttr
// The length argument is dropped, and the value pointer is passed as given, for the core to read
// as an integer or a pointer.
STUB_EXPORT SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  STUB_CALL;
  return stubLock.Answer(SetStmtAttr(stmt, attr, value));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLGetDiagRec
STUB_EXPORT SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT record, SQLCHAR* state,
                                            SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT length,
                                            SQLSMALLINT* outLength) {
  STUB_CALL;
  return stubLock.Answer(GetDiagRec(type, h, record, state, native, message, length, outLength));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLSetEnvAttr
// The length argument is dropped, as in SQLSetStmtAttr.
STUB_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  STUB_CALL;
  return stubLock.Answer(SetEnvAttr(env, attr, value));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLGetData
STUB_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT column, SQLSMALLINT ctype,
                                         SQLPOINTER target, SQLLEN length, SQLLEN* indicator) {
  STUB_CALL;
  return stubLock.Answer(GetData(stmt, column, ctype, target, length, indicator));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLGetInfo
STUB_EXPORT SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT length,
                                         SQLSMALLINT* outLength) {
  STUB_CALL;
  return stubLock.Answer(GetInfo(dbc, type, value, length, outLength));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLSetConnectOption
// All four connect option and attribute calls share ConnectSetting and are told apart by the entry
// name. The SQLULEN value is narrowed to long here.
STUB_EXPORT SQLRETURN SQL_API SQLSetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
  STUB_CALL;
  return stubLock.Answer(ConnectSetting("SQLSetConnectOption", dbc, option, static_cast<long>(value)));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLGetConnectOption
STUB_EXPORT SQLRETURN SQL_API SQLGetConnectOption(SQLHDBC dbc, SQLUSMALLINT option, SQLPOINTER value) {
  STUB_CALL;
  // The output is zeroed before the core runs, so the caller reads 0 whatever the core answers.
  // Only SQLUINTEGER width is written.
  if (value) *static_cast<SQLUINTEGER*>(value) = 0;
  return stubLock.Answer(ConnectSetting("SQLGetConnectOption", dbc, option, 0));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLSetConnectAttr
STUB_EXPORT SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER) {
  STUB_CALL;
  // An integer attribute travels inside the pointer argument, so the pointer itself is carried as
  // a long rather than dereferenced.
  return stubLock.Answer(ConnectSetting("SQLSetConnectAttr", dbc, attr, reinterpret_cast<long>(value)));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLGetConnectAttr
STUB_EXPORT SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attr, SQLPOINTER value, SQLINTEGER,
                                                SQLINTEGER* outLength) {
  STUB_CALL;
  if (value) *static_cast<SQLUINTEGER*>(value) = 0;
  // The reported length is always the SQLUINTEGER size, to match the single zero written above.
  if (outLength) *outLength = sizeof(SQLUINTEGER);
  return stubLock.Answer(ConnectSetting("SQLGetConnectAttr", dbc, attr, 0));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLTables
STUB_EXPORT SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s, SQLSMALLINT sl,
                                        SQLCHAR* t, SQLSMALLINT tl, SQLCHAR* ty, SQLSMALLINT tyl) {
  STUB_CALL;
  // The detail is catalog.schema.table, a space, then the type list. For example, "db", null, "T"
  // and "TABLE" give "db..T TABLE".
  return stubLock.Answer(
      Catalog("SQLTables", stmt, Name(c, cl) + "." + Name(s, sl) + "." + Name(t, tl) + " " + Name(ty, tyl)));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLColumns
STUB_EXPORT SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s,
                                         SQLSMALLINT sl, SQLCHAR* t, SQLSMALLINT tl, SQLCHAR* col,
                                         SQLSMALLINT coll) {
  STUB_CALL;
  // The four name parts are joined by dots, so a null column pattern leaves a trailing dot.
  return stubLock.Answer(Catalog(
      "SQLColumns", stmt, Name(c, cl) + "." + Name(s, sl) + "." + Name(t, tl) + "." + Name(col, coll)));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLPrimaryKeys
STUB_EXPORT SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s,
                                             SQLSMALLINT sl, SQLCHAR* t, SQLSMALLINT tl) {
  STUB_CALL;
  // The three name parts are joined by dots, with no type or column part.
  return stubLock.Answer(
      Catalog("SQLPrimaryKeys", stmt, Name(c, cl) + "." + Name(s, sl) + "." + Name(t, tl)));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLForeignKeys
STUB_EXPORT SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR* pc, SQLSMALLINT pcl, SQLCHAR* ps,
                                             SQLSMALLINT psl, SQLCHAR* pt, SQLSMALLINT ptl, SQLCHAR* fc,
                                             SQLSMALLINT fcl, SQLCHAR* fs, SQLSMALLINT fsl, SQLCHAR* ft,
                                             SQLSMALLINT ftl) {
  STUB_CALL;
  // The primary-key triple and the foreign-key triple are each dot-joined and separated by one
  // space, so both sides can be matched in the journal.
  return stubLock.Answer(Catalog("SQLForeignKeys", stmt,
                                 Name(pc, pcl) + "." + Name(ps, psl) + "." + Name(pt, ptl) + " " +
                                     Name(fc, fcl) + "." + Name(fs, fsl) + "." + Name(ft, ftl)));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLStatistics
STUB_EXPORT SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* c, SQLSMALLINT cl, SQLCHAR* s,
                                            SQLSMALLINT sl, SQLCHAR* t, SQLSMALLINT tl, SQLUSMALLINT,
                                            SQLUSMALLINT) {
  STUB_CALL;
  // The unique and reserved flags are dropped, and only the table's three-part name reaches the
  // journal.
  return stubLock.Answer(Catalog("SQLStatistics", stmt, Name(c, cl) + "." + Name(s, sl) + "." + Name(t, tl)));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLNumResultCols
STUB_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  STUB_CALL;
  return stubLock.Answer(NumResultCols(stmt, count));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLDescribeCol
STUB_EXPORT SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT column, SQLCHAR* name,
                                             SQLSMALLINT nameMax, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                             SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  STUB_CALL;
  // Every output pointer is passed straight through, so the core decides which of them it fills.
  return stubLock.Answer(DescribeCol(stmt, column, name, nameMax, nameLength, type, size, digits, nullable));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLEndTran
STUB_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT completion) {
  STUB_CALL;
  // The handle type goes with the handle, so a transaction can be ended on an environment or on a
  // connection.
  return stubLock.Answer(EndTran(type, h, completion));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLMoreResults
STUB_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
  STUB_CALL;
  return stubLock.Answer(MoreResults(stmt));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLRowCount
STUB_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
  STUB_CALL;
  // The count pointer is passed through unchanged, and the core fills it.
  return stubLock.Answer(RowCount(stmt, count));
}
#endif
#ifndef ODBCSTUB_OMIT_SQLCancel
STUB_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) {
  STUB_CALL;
  // Cancel takes the lock like every other entry point once threads are on, so with threads on it
  // waits for any call already running rather than overlapping it.
  return stubLock.Answer(Cancel(stmt));
}
#endif
