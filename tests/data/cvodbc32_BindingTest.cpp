// The driver-manager binding, the exception family and the engine names.
#include <dlfcn.h>

#include <memory>

#include "OdbcStubControl.h"
#include "cvodbc32_TestFixture.h"

namespace quarnel::test {
namespace {

using Kind = TODBCExceptionKind;

// --- exception classes by held code, at every range boundary ----------------

struct CodeCase {
  int code;
  Kind kind;
};

// Codes on both sides of every range edge: -10 and -11 are Connect, while -9 and -12 are Other.
// Positive codes are Other even where the negative value has a class, as 193 against -193 shows,
// and -1062 lies outside every range.
const CodeCase kCodeCases[] = {
    {-9, Kind::Other},       {-10, Kind::Connect},     {-11, Kind::Connect},     {-12, Kind::Other},
    {-73, Kind::Other},      {-74, Kind::Connect},     {-89, Kind::Connect},     {-90, Kind::Other},
    {-95, Kind::Other},      {-96, Kind::Connect},     {-102, Kind::Connect},    {-103, Kind::Login},
    {-104, Kind::Login},     {-105, Kind::Connect},    {-109, Kind::Connect},    {-110, Kind::Other},
    {-119, Kind::Other},     {-120, Kind::NotAllowed}, {-121, Kind::NotAllowed}, {-122, Kind::Other},
    {-129, Kind::Other},     {-130, Kind::Cursor},     {-131, Kind::Syntax},     {-132, Kind::Other},
    {-133, Kind::Cursor},    {-135, Kind::Cursor},     {-136, Kind::Other},      {-137, Kind::Other},
    {-138, Kind::Syntax},    {-159, Kind::Syntax},     {-160, Kind::Cursor},     {-161, Kind::Cursor},
    {-162, Kind::Other},     {-169, Kind::Other},      {-170, Kind::Cursor},     {-171, Kind::Other},
    {-172, Kind::Cursor},    {-173, Kind::Other},      {-179, Kind::Other},      {-180, Kind::Cursor},
    {-189, Kind::Cursor},    {-190, Kind::Syntax},     {-191, Kind::Other},      {-192, Kind::Other},
    {-193, Kind::DupIndex},  {-194, Kind::fKey},       {-195, Kind::Syntax},     {-196, Kind::DupIndex},
    {-197, Kind::Other},     {-198, Kind::fKey},       {-199, Kind::Other},      {-206, Kind::Other},
    {-207, Kind::Syntax},    {-208, Kind::Other},      {-209, Kind::Other},      {-210, Kind::MultiUser},
    {-211, Kind::MultiUser}, {-212, Kind::Other},      {-213, Kind::Other},      {-214, Kind::MultiUser},
    {-215, Kind::Other},     {0, Kind::Other},         {1, Kind::Other},         {193, Kind::Other},
    {-1062, Kind::Other},
};

// The class a raised exception belongs to, most specific first.
Kind KindOf(const TODBCException& e) {
  // Each class is tried in turn. Anything else must be an EodbcOtherExc, which is checked before
  // Other is returned.
  if (dynamic_cast<const EodbcConnectExc*>(&e)) return Kind::Connect;
  if (dynamic_cast<const EodbcLoginExc*>(&e)) return Kind::Login;
  if (dynamic_cast<const EodbcNotAllowedExc*>(&e)) return Kind::NotAllowed;
  if (dynamic_cast<const EodbcSyntaxExc*>(&e)) return Kind::Syntax;
  if (dynamic_cast<const EodbcCursorExc*>(&e)) return Kind::Cursor;
  if (dynamic_cast<const EodbcDupIndexExc*>(&e)) return Kind::DupIndex;
  if (dynamic_cast<const EodbcfKeyExc*>(&e)) return Kind::fKey;
  if (dynamic_cast<const EodbcMultiUserExc*>(&e)) return Kind::MultiUser;
  EXPECT_NE(dynamic_cast<const EodbcOtherExc*>(&e), nullptr) << e.what();
  return Kind::Other;
}

TEST(OdbcExceptions, ClassFollowsHeldCodeAtEveryRangeBoundary) {
  for (const CodeCase& c : kCodeCases) {
    SCOPED_TRACE(c.code);
    // The classifier and the class of the raised exception must agree.
    EXPECT_EQ(ODBCExceptionKindFor(c.code), c.kind);
    try {
      // The arguments are the held code, the engine's short name, the driver text and the SQL
      // state.
      RaiseODBCException(c.code, "MY_SQL", "text [42000] stm", "42000");
      ADD_FAILURE() << "nothing raised";
    } catch (const TODBCException& e) {
      EXPECT_EQ(KindOf(e), c.kind);
      EXPECT_EQ(e.Code(), c.code);
      EXPECT_EQ(e.SqlState(), "42000");
      // The message is the class prefix for the engine, then the code, a comma and the driver
      // text; for -103 that is the Login prefix followed by "-103, text [42000] stm".
      EXPECT_EQ(std::string(e.what()),
                ODBCExceptionPrefix(c.kind, "MY_SQL") + std::to_string(c.code) + ", text [42000] stm");
    }
  }
}

TEST(OdbcExceptions, PrefixesAreTheWindows1252Texts) {
  // Each escape is a single Windows-1252 byte, so the prefixes are compared in that code page, not
  // as UTF-8. The engine name shows only in the Other prefix.
  const std::pair<Kind, std::string> prefixes[] = {
      {Kind::Connect, "Fehler beim Verbinden mit der Datenbank. Errorcode="},
      {Kind::Login, "Falscher Benutzername / falsches Kennwort. Errorcode="},
      {Kind::NotAllowed, "Fehlende / falsche Zugriffsrechte. Errorcode="},
      {Kind::Syntax, "Syntaxfehler / Fehler im Statement. Errorcode="},
      {Kind::Cursor, "Fehler w\xE4hrend Verwendung eines Datenbankcursors. Errorcode="},
      {Kind::DupIndex, "Doppelter Schl\xFCssel beim Einf\xFCgen/\xC4ndern. Errorcode="},
      {Kind::fKey, "Fremdschl\xFCsselfehler beim Einf\xFCgen / \xC4ndern. Errorcode="},
      {Kind::MultiUser, "Mehrbenutzerfehler beim Einf\xFCgen / \xC4ndern. Errorcode="},
      {Kind::Other, "Sonstiger Datenbankfehler (SQL_SERVER). Errorcode="},
  };
  for (const auto& [kind, text] : prefixes) EXPECT_EQ(ODBCExceptionPrefix(kind, "SQL_SERVER"), text);
}

TEST(OdbcEngines, NamesAndDetection) {
  const char* shortNames[] = {"SYBASE", "ORACLE", "MY_SQL", "SQL_SERVER", "POSTGRE_SQL", "OTHER", "NIL"};
  // The values 0 to 6 map one to one onto the short names.
  for (int i = 0; i <= 6; ++i)
    EXPECT_STREQ(DBEngineTypName(static_cast<TDatabaseEngineType>(i)), shortNames[i]);
  // A value past the last one falls back to the first name.
  EXPECT_STREQ(DBEngineTypName(static_cast<TDatabaseEngineType>(7)), "SYBASE");
  EXPECT_STREQ(TDatabaseEngineTypeName[DBT_SQLServer], "Microsoft SQL-Server");
  EXPECT_STREQ(TDatabaseEngineTypeName[DBT_PostgreSQL], "Postgre-SQL");
  EXPECT_STREQ(TDatabaseEngineTypeName[DBT_OTHER], "Sonstige");

  // Detection looks for keywords in the product name regardless of letter case. MariaDB counts as
  // MySQL, and unknown names give DBT_OTHER.
  const std::pair<const char*, TDatabaseEngineType> names[] = {
      {"SQL Anywhere", DBT_SYBASE},
      {"Adaptive Server Anywhere", DBT_SYBASE},
      {"Sybase IQ", DBT_SYBASE},
      {"Oracle", DBT_ORACLE},
      {"MySQL", DBT_MySQL},
      {"MariaDB", DBT_MySQL},
      {"Microsoft SQL Server", DBT_SQLServer},
      {"PostgreSQL", DBT_PostgreSQL},
      {"SQLite", DBT_OTHER},
      {"Scripted DBMS", DBT_OTHER},
      // Keyword order decides: "ANYWHERE" comes before "SQL SERVER".
      {"sql server anywhere", DBT_SYBASE},
  };
  for (const auto& [name, engine] : names) EXPECT_EQ(DetectDatabaseEngine(name), engine) << name;
}

// --- binding ----------------------------------------------------------------

class OdbcBindingTest : public OdbcLayerTest {};

TEST_F(OdbcBindingTest, MissingLibraryFailsAndTheNextCreationTriesAgain) {
  ::setenv("QUARNEL_ODBC_LIB", (programFolder() / "no-such-libodbc.so").c_str(), 1);
  // The library named by QUARNEL_ODBC_LIB does not exist, so creating a connection throws
  // EodbcOtherExc with the loading message.
  try {
    TODBCConnection c("x", "", "");
    FAIL() << "connected without a driver manager";
  } catch (const EodbcOtherExc& e) {
    EXPECT_STREQ(e.what(), "Fehler beim Laden der ODBC-32bit Treiber");
  }
  // The failed load is not recorded as loaded, so the next connection tries again.
  EXPECT_FALSE(LibLoaded);

  OdbcStub stub;  // points QUARNEL_ODBC_LIB at the scripted library
  // In the same process, now with the stub library, the retry binds and connects.
  TODBCConnection c("x", "", "");
  EXPECT_TRUE(c.DatabaseOpen());
}

// Every entry point of the table, resolved in order, with its own message.
struct MissingEntry {
  const char* entry;
  const char* message;
};

// Lets gtest print a parameter by its entry name.
void PrintTo(const MissingEntry& m, std::ostream* os) { *os << m.entry; }

class OdbcMissingEntryTest : public OdbcLayerTest, public ::testing::WithParamInterface<MissingEntry> {};

TEST_P(OdbcMissingEntryTest, BindingFailsWithTheEntrysMessageAndKeepsFailing) {
  // The stub leaves out the named entry point.
  OdbcStub stub(GetParam().entry);
  // A second attempt must fail with the same message, which shows the failure is kept rather than
  // retried into success.
  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    try {
      TODBCConnection c("x", "", "");
      FAIL() << "connected without " << GetParam().entry;
    } catch (const EodbcOtherExc& e) {
      EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
  }
  // The library stays loaded, but no environment is created.
  EXPECT_TRUE(LibLoaded);
  EXPECT_EQ(ODBCEnv, nullptr);
}

// Builds the expected message from the entry name, with an opening quote before the name and none
// after it. Entries whose messages differ in letter case or quoting are written out in full below.
#define STD_MISSING(name) \
  { #name, "Prozeduradresse f\xFCr ODBC32:\"" #name " nicht gefunden" }
// One test per entry of the binding table, each named after its entry.
INSTANTIATE_TEST_SUITE_P(
    EveryEntry, OdbcMissingEntryTest,
    ::testing::Values(
        MissingEntry STD_MISSING(SQLAllocEnv), MissingEntry STD_MISSING(SQLFreeEnv),
        MissingEntry STD_MISSING(SQLDriverConnect), MissingEntry STD_MISSING(SQLAllocConnect),
        MissingEntry STD_MISSING(SQLFreeConnect), MissingEntry STD_MISSING(SQLFreeHandle),
        MissingEntry STD_MISSING(SQLDisconnect), MissingEntry STD_MISSING(SQLError),
        MissingEntry STD_MISSING(SQLAllocStmt), MissingEntry STD_MISSING(SQLAllocHandle),
        MissingEntry{"SQLCloseCursor", "Prozeduradresse f\xFCr oDBC32:\"SQLCloseCursor\" nicht gefunden"},
        MissingEntry STD_MISSING(SQLPrepare), MissingEntry STD_MISSING(SQLBindParameter),
        MissingEntry STD_MISSING(SQLBindCol), MissingEntry STD_MISSING(SQLPutData),
        MissingEntry STD_MISSING(SQLParamData), MissingEntry STD_MISSING(SQLExecute),
        MissingEntry STD_MISSING(SQLFreeStmt), MissingEntry STD_MISSING(SQLExecDirect),
        MissingEntry STD_MISSING(SQLFetch), MissingEntry STD_MISSING(SQLFetchScroll),
        MissingEntry STD_MISSING(SQLSetStmtAttr), MissingEntry STD_MISSING(SQLGetDiagRec),
        MissingEntry STD_MISSING(SQLSetEnvAttr), MissingEntry STD_MISSING(SQLGetData),
        MissingEntry STD_MISSING(SQLGetInfo),
        MissingEntry{"SQLSetConnectOption",
                     "Prozeduradresse f\xFCr ODBC32:SQLSetConnectOption nicht gefunden"},
        MissingEntry{"SQLGetConnectOption",
                     "Prozeduradresse f\xFCr ODBC32:SQLGetConnectOption nicht gefunden"},
        MissingEntry{"SQLSetConnectAttr", "Prozeduradresse f\xFCr ODBC32:SQLSetConnectAttr nicht gefunden"},
        MissingEntry{"SQLGetConnectAttr", "Prozeduradresse f\xFCr ODBC32:SQLGetConnectAttr nicht gefunden"},
        MissingEntry STD_MISSING(SQLTables), MissingEntry STD_MISSING(SQLColumns),
        MissingEntry{"SQLPrimaryKeys", "Prozeduradresse f\xFCr ODBC32:\"SQLPrimarykeys nicht gefunden"},
        MissingEntry{"SQLForeignKeys", "Prozeduradresse f\xFCr ODBC32:\"SQLForeignkeys nicht gefunden"},
        MissingEntry STD_MISSING(SQLStatistics), MissingEntry STD_MISSING(SQLNumResultCols),
        MissingEntry STD_MISSING(SQLDescribeCol), MissingEntry STD_MISSING(SQLEndTran)),
    [](const ::testing::TestParamInfo<MissingEntry>& info) { return std::string(info.param.entry); });
#undef STD_MISSING

TEST_F(OdbcBindingTest, MoreResultsIsOptional) {
  // Without SQLMoreResults the binding still succeeds and leaves that pointer null.
  OdbcStub stub("SQLMoreResults");
  TODBCConnection c("x", "", "");
  EXPECT_TRUE(c.DatabaseOpen());
  EXPECT_EQ(ODBC32.SQLMoreResults, nullptr);
  // A statement still runs and returns 0.
  EXPECT_EQ(c.ODBCExec("update t set a = 1"), 0);
}

// An environment refused, or handed out with a warning, is not the layer's:
// the binding fails for good, and a handle handed out is given back.
class OdbcEnvironmentRefusedTest : public OdbcBindingTest, public ::testing::WithParamInterface<int> {};

TEST_P(OdbcEnvironmentRefusedTest, FailsAndKeepsFailingWithNoEnvironmentLeft) {
  OdbcStub stub;
  // SQLAllocEnv answers with the test parameter, either an error or a warning.
  stub.rule("SQLAllocEnv", "", ODBCSTUB_CONTAINS, GetParam(), 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      TODBCConnection c("x", "", "");
      FAIL() << "connected without an environment";
    } catch (const EodbcOtherExc& e) {
      // Both answers give the same message, on the first attempt and the second alike.
      EXPECT_STREQ(e.what(), "Ungen\xFCgender Arbeitsspeicher beim Verbinden mit der Datenbank");
    }
  }
  // The rule applied once: the second creation did not bind again.
  EXPECT_EQ(stub.count("SQLAllocEnv"), 1);
  // Any environment handle handed out with the warning was given back.
  EXPECT_EQ(stub.liveHandles(SQL_HANDLE_ENV), 0);
  EXPECT_EQ(ODBCEnv, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Answers, OdbcEnvironmentRefusedTest, ::testing::Values(ODBCSTUB_FAIL, ODBCSTUB_INFO),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Names the instances after the answer.
                           return std::string(info.param == ODBCSTUB_FAIL ? "Error" : "Warning");
                         });

TEST_F(OdbcBindingTest, BindsOnceAndAsksForOdbc3) {
  OdbcStub stub;
  {
    TODBCConnection a("x", "", "");
    // Two connections, each created and destroyed in this block, share one environment.
    TODBCConnection b("y", "", "");
  }
  // The environment was allocated once for both connections.
  EXPECT_EQ(stub.count("SQLAllocEnv"), 1);
  // SQLSetEnvAttr ran exactly once, with the recorded attribute and value.
  EXPECT_EQ(stub.details("SQLSetEnvAttr"), std::vector<std::string>{"attr=200 value=3"});
}

TEST_F(OdbcBindingTest, ExitDisconnectsOpenConnectionsAndOwnersDeleteWithoutASecondDisconnect) {
  OdbcStub stub;
  auto open = std::make_unique<TODBCConnection>("x", "", "");
  // The empty data source leaves this connection unconnected, so it is in ListOfAllConnection but
  // not in ConnectionList.
  auto never = std::make_unique<TODBCConnection>("", "", "");  // no data source: not connected
  ASSERT_EQ(ConnectionList.size(), 1u);
  ASSERT_EQ(ListOfAllConnection.size(), 2u);

  // Finalize disconnects each open connection, empties both lists and frees the connection and
  // environment handles.
  cvodbc32_Finalize();
  EXPECT_TRUE(CVODBC32IsFinalized);
  EXPECT_TRUE(ConnectionList.empty());
  EXPECT_TRUE(ListOfAllConnection.empty());
  // The owner's object survives but is closed, with a null handle.
  EXPECT_FALSE(open->DatabaseOpen());
  EXPECT_EQ(open->Handle(), nullptr);
  EXPECT_EQ(stub.count("SQLDisconnect"), 1);
  EXPECT_EQ(stub.liveHandles(SQL_HANDLE_DBC), 0);
  EXPECT_EQ(stub.liveHandles(SQL_HANDLE_ENV), 0);
  EXPECT_EQ(ODBCEnv, nullptr);

  open.reset();
  never.reset();
  // Deleting the owners after finalize, including the one that never connected, issues no second
  // SQLDisconnect.
  EXPECT_EQ(stub.count("SQLDisconnect"), 1);
  // The driver manager stays mapped.
  void* mapped = ::dlopen(OdbcStub::Path().c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(mapped, nullptr);
  if (mapped) ::dlclose(mapped);
}

}  // namespace
}  // namespace quarnel::test
