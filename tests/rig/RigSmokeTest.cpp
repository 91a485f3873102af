// Proves the test rig on every run: each data source is reached through the
// real unixODBC driver manager and a Windows-1252 text with umlauts comes back
// byte for byte. Raw ODBC calls on purpose: this checks the rig, not the product.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "TestDatabase.h"

namespace quarnel::test {
namespace {

std::string Diag(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {0}, msg[512] = {0};
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (SQL_SUCCEEDED(SQLGetDiagRec(type, h, 1, state, &native, msg, sizeof msg, &len)))
    return std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(msg);
  return "(no diagnostics)";
}

class RigSmoke : public ::testing::TestWithParam<TestEngine> {};

TEST_P(RigSmoke, RoundTripsWindows1252Bytes) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);

  SQLHENV env = SQL_NULL_HENV;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)));
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLHDBC dbc = SQL_NULL_HDBC;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)));
  // The rig's data sources name no character set, as users write them; this
  // client declares Windows-1252 as the program does.
  const bool maria = GetParam() == TestEngine::MariaDB;
  std::string connect =
      "DSN=" + db.dsn() + ";UID=" + db.user() + ";PWD=" + db.password() + (maria ? ";CHARSET=latin1;" : ";");
  SQLCHAR out[1024];
  SQLSMALLINT outLen = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)connect.c_str(), SQL_NTS, out, sizeof out, &outLen,
                                  SQL_DRIVER_NOPROMPT);
  ASSERT_TRUE(SQL_SUCCEEDED(rc)) << Diag(SQL_HANDLE_DBC, dbc);

  // "Größe Ärger" in Windows-1252, plus a euro sign (0x80) and a typographic quote (0x84).
  const std::string text =
      "Gr\xF6\xDF"
      "e \xC4rger \x80 \x84x\x93";
  SQLHSTMT st = SQL_NULL_HSTMT;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st)));
  if (GetParam() == TestEngine::PostgreSQL) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)"set client_encoding to 'WIN1252'", SQL_NTS)))
        << Diag(SQL_HANDLE_STMT, st);
    SQLFreeStmt(st, SQL_CLOSE);
  }
  for (std::string sql :
       {std::string("create table smoke (t varchar(64))"), "insert into smoke values ('" + text + "')"}) {
    ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)sql.c_str(), SQL_NTS)))
        << sql << ": " << Diag(SQL_HANDLE_STMT, st);
    SQLFreeStmt(st, SQL_CLOSE);
  }
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(st, (SQLCHAR*)"select t from smoke", SQL_NTS)))
      << Diag(SQL_HANDLE_STMT, st);
  ASSERT_TRUE(SQL_SUCCEEDED(SQLFetch(st)));
  char buf[256] = {0};
  SQLLEN ind = 0;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(st, 1, SQL_C_CHAR, buf, sizeof buf, &ind)));
  EXPECT_EQ(std::string(buf, static_cast<size_t>(ind)), text);

  SQLFreeHandle(SQL_HANDLE_STMT, st);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);
}

INSTANTIATE_TEST_SUITE_P(Engines, RigSmoke,
                         ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

}  // namespace
}  // namespace quarnel::test
