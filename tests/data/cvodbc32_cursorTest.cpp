// Result cursors and the one-value queries: typed reads against the real
// drivers, and through the scripted library what they cannot show (fetch
// errors, SQL Server's long-text binding, pieces of unknown total, the
// reopening after a lost connection).
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <typeinfo>
#include <vector>

#include "cvodbc32_cursorTestSupport.h"

namespace quarnel::test {
namespace {

// ---------------------------------------------------------------------------
// Date and time texts.

TEST(SQL2DateTime, ReadsTheDatabaseTexts) {
  const double t102030 = (10 * 3600 + 20 * 60 + 30) / 86400.0;
  struct Case {
    const char* text;
    bool seconds;
    double expected;
  } cases[] = {
      {"2024-05-17", true, kDay20240517},
      {"17.05.2024", true, kDay20240517},
      {"  2024-05-17\t", true, kDay20240517},
      {"2024-05-17 10:20:30", true, kDay20240517 + t102030},
      {"17.05.2024 10:20:30", true, kDay20240517 + t102030},
      {"2024-05-17 10:20:30", false, kDay20240517 + (10 * 60 + 20) / 1440.0},
      {"2024-05-17 10:20:30.123", true, kDay20240517 + t102030 + 0.123 / 86400.0},
      {"2024-05-17 10:20:30.123456", true, kDay20240517 + t102030},  // milliseconds out of range count as 0
      {"31.12.99", true, 36525.0},                                   // 1999-12-31
      {"01.01.49", true, 54424.0},                                   // 2049-01-01
      {"01.01.50", true, 18264.0},                                   // 1950-01-01
      {"1899-12-30", true, 0.0},
      {"1900-01-01", true, 2.0},
      {"10:20", true, (10 * 60 + 20) / 1440.0},
      {"10:20:30", true, t102030},
      {"10:20:30", false, (10 * 60 + 20) / 1440.0},
      {"", true, 0.0},
      {"abc", true, 0.0},
      {"2024-02-30", true, 0.0},
      {"2024-05-17 25:00", true, 0.0},
      {"25:00", true, 0.0},
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(SQL2DateTime(c.text, c.seconds), c.expected) << c.text;
}

// ---------------------------------------------------------------------------
// Real engines.

class CursorOnEngine : public ::testing::TestWithParam<TestEngine> {};

struct EngineTypes {
  const char* longText;
  const char* longVarchar;
  const char* timestamp;
  const char* doubleType;
  const char* binary;
  const char* binaryLiteral;  // the bytes 00 FF 10
};

EngineTypes TypesFor(TestEngine e) {
  switch (e) {
    case TestEngine::SQLite:
      return {"text", "varchar(5)", "timestamp", "double", "blob", "x'00ff10'"};
    case TestEngine::PostgreSQL:
      return {"text", "varchar", "timestamp", "double precision", "bytea", "'\\x00ff10'::bytea"};
    case TestEngine::MariaDB:
      return {"longtext", "varchar(40000)", "datetime", "double", "longblob", "x'00ff10'"};
  }
  return {};
}

// A long text with umlauts (Windows-1252) and no backslash.
std::string LongText(std::size_t n) {
  std::string s;
  const std::string unit =
      "Gr\xF6\xDF"
      "e \xC4rger und mehr Text ";
  while (s.size() < n) s += unit;
  s.resize(n);
  return s;
}

TEST_P(CursorOnEngine, ReadsEveryCommonTypeWithItsEdgeValues) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  ProgramFolderScope folder;
  ScriptedAnswerer dialogs;
  auto conn = ConnectTo(db);
  const EngineTypes t = TypesFor(GetParam());
  const std::string umlauts =
      "Gr\xF6\xDF"
      "e \xC4rger \x80";
  const std::string longText = LongText(40000);
  const std::string longVarchar = LongText(GetParam() == TestEngine::SQLite ? 11 : 39000);
  const double smallDouble = -1.2345678901234567e-300;

  conn->ODBCExec(std::string("create table typed (nr integer, big bigint, Name varchar(40), lv ") +
                 t.longVarchar + ", note " + t.longText + ", d date, ts " + t.timestamp + ", f " +
                 t.doubleType + ", n decimal(12,2), b " + t.binary + ")");
  conn->ODBCExec("insert into typed values (-2147483648, 9007199254740993, '" + umlauts + "', '" +
                 longVarchar + "', '" + longText +
                 "', '2024-05-17', '2024-05-17 10:20:30', -1.2345678901234567e-300, " + "-12345678.50, " +
                 t.binaryLiteral + ")");
  conn->ODBCExec("insert into typed values (2, null, null, null, null, null, null, null, null, null)");

  std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select * from typed order by nr"));
  ASSERT_FALSE(c->Eof());
  ASSERT_EQ(c->SpaltenZahl(), 10);
  EXPECT_EQ(c->MyDescriptor()[2].Name, "name");

  EXPECT_EQ(c->IntVal("NR"), INT32_MIN);
  EXPECT_EQ(c->Int64Val("nr"), -2147483648LL);
  EXPECT_EQ(c->Int64Val("Big"), 9007199254740993LL);
  EXPECT_EQ(c->StrVal("name"), umlauts);
  EXPECT_EQ(c->StrVal("lv"), longVarchar);
  EXPECT_EQ(c->StrVal("note"), longText);
  EXPECT_EQ(c->LastBinaryLen, static_cast<std::int64_t>(longText.size()));
  EXPECT_EQ(c->StrVal("note"), longText) << "the cached long text is read again";
  EXPECT_DOUBLE_EQ(c->DateVal("d"), kDay20240517);
  EXPECT_DOUBLE_EQ(c->DateVal("ts"), kDay20240517 + (10 * 3600 + 20 * 60 + 30) / 86400.0);
  const std::string f = c->StrVal("f");
  EXPECT_NEAR(std::stod(f) / smallDouble, 1.0, 1e-12) << f;
  EXPECT_NEAR(std::stod(c->StrVal("n")), -12345678.5, 1e-9);
  EXPECT_EQ(c->Int64Val("n"), -12345678) << "halves round to the even neighbour";
  auto bytes = c->GetBinaryData(9);
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(c->LastBinaryLen, 3);
  EXPECT_EQ(std::string(bytes.get(), 4), std::string("\x00\xFF\x10\x00", 4));

  c->ODBCNext();
  ASSERT_FALSE(c->Eof());
  EXPECT_EQ(c->IntVal("nr"), 2);
  EXPECT_EQ(c->Int64Val("big"), 0) << "NULL reads as 0";
  EXPECT_EQ(c->StrVal("name"), "");
  EXPECT_EQ(c->StrVal("lv"), "");
  EXPECT_EQ(c->StrVal("note"), "");
  EXPECT_EQ(c->DateVal("d"), 0.0);
  EXPECT_EQ(c->DateVal("ts"), 0.0);
  EXPECT_EQ(c->GetBinaryData(9), nullptr);
  EXPECT_EQ(c->LastBinaryLen, -1);

  c->ODBCNext();
  EXPECT_TRUE(c->Eof());
  c.reset();
  EXPECT_TRUE(conn->ListOfAllCursor.empty());
}

// On PostgreSQL: the rig's MariaDB limits packets to 16 MB.
TEST(CursorOnPostgreSQL, ReadsAWholeTwentyMegabyteBinaryValue) {
  TestDatabase db(TestEngine::PostgreSQL);
  QUARNEL_REQUIRE_DATABASE(db);
  ProgramFolderScope folder;
  ScriptedAnswerer dialogs;
  auto conn = ConnectTo(db);
  std::string pattern;
  static const char* hex = "0123456789abcdef";
  for (int i = 0; i < 256; ++i) {
    pattern += hex[i / 16];
    pattern += hex[i % 16];
  }
  const int repeats = 20 * 4096;  // 20 MB
  std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select decode(repeat('" + pattern + "', " +
                                                          std::to_string(repeats) + "), 'hex') as b"));
  ASSERT_FALSE(c->Eof());
  auto bytes = c->GetBinaryData(0);
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(c->LastBinaryLen, 256LL * repeats);
  std::int64_t wrong = 0;
  for (std::int64_t i = 0; i < c->LastBinaryLen; ++i)
    if (static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]) != static_cast<unsigned char>(i % 256))
      ++wrong;
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(bytes[static_cast<std::size_t>(c->LastBinaryLen)], 0);
}

TEST_P(CursorOnEngine, OneValueQueriesWithoutRowAndCursorWithoutRows) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  ProgramFolderScope folder;
  ScriptedAnswerer dialogs;
  auto conn = ConnectTo(db);
  conn->ODBCExec("create table empty_t (nr integer, d date)");
  EXPECT_EQ(conn->ODBCString("select nr from empty_t"), "");
  EXPECT_EQ(conn->ODBCInt("select nr from empty_t"), -1);
  EXPECT_EQ(conn->ODBCDateTime("select d from empty_t"), -1.0);
  std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select * from empty_t"));
  EXPECT_TRUE(c->Eof());

  conn->ODBCExec("insert into empty_t values (7, '2024-05-17')");
  EXPECT_EQ(conn->ODBCString("select nr from empty_t"), "7");
  EXPECT_EQ(conn->ODBCInt("select nr from empty_t"), 7);
  EXPECT_DOUBLE_EQ(conn->ODBCDateTime("select d from empty_t"), kDay20240517);
}

TEST_P(CursorOnEngine, ASyntaxErrorReachesTheCallerAsOtherError) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  ProgramFolderScope folder;
  ScriptedAnswerer dialogs;
  auto conn = ConnectTo(db);
  const std::string bad = "select nr frum nowhere_at_all";
  try {
    std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor(bad));
    FAIL() << "no exception";
  } catch (const TODBCException& e) {
    EXPECT_EQ(typeid(e), typeid(EodbcOtherExc));
    EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
  }
  EXPECT_LT(conn->sqlcode(), 0);
  EXPECT_TRUE(conn->ListOfAllCursor.empty()) << "the half-built cursor is gone";
  EXPECT_EQ(conn->ODBCInt("select 5"), 5) << "the connection stays usable";
}

// The driver hands a column's value out once per row: a second read of the same
// binary value must not come back empty.
TEST_P(CursorOnEngine, ABinaryValueReadTwiceInOneRowGivesTheSameBytes) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  ProgramFolderScope folder;
  ScriptedAnswerer dialogs;
  auto conn = ConnectTo(db);
  const EngineTypes t = TypesFor(GetParam());
  conn->ODBCExec(std::string("create table bin_t (nr integer, b ") + t.binary + ")");
  conn->ODBCExec(std::string("insert into bin_t values (1, ") + t.binaryLiteral + ")");
  conn->ODBCExec("insert into bin_t values (2, null)");
  std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select b from bin_t order by nr"));
  const std::string bytes("\x00\xFF\x10", 3);
  for (int read = 0; read < 2; ++read) {
    SCOPED_TRACE(read);
    auto value = c->GetBinaryData(0);
    ASSERT_NE(value, nullptr);
    ASSERT_EQ(c->LastBinaryLen, 3);
    EXPECT_EQ(std::string(value.get(), 3), bytes);
  }
  c->ODBCNext();
  for (int read = 0; read < 2; ++read) {
    EXPECT_EQ(c->GetBinaryData(0), nullptr);
    EXPECT_EQ(c->LastBinaryLen, -1);
  }
}

// A text read for display is decoded ("\x" and two upper-case hexadecimal
// digits become that byte); read raw it keeps every stored byte, in a short
// column, in one longer than its bound buffer and in a long text.
TEST_P(CursorOnEngine, RawReadsKeepTheStoredBytesThatDecodedReadsTurnIntoOthers) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  ProgramFolderScope folder;
  ScriptedAnswerer dialogs;
  auto conn = ConnectTo(db);
  const EngineTypes t = TypesFor(GetParam());
  const std::string padding = LongText(GetParam() == TestEngine::SQLite ? 10 : 38000);
  struct Case {
    std::string stored;
    std::string decoded;
  };
  const Case cases[] = {
      {"Brief\\x41", "BriefA"},
      {"Brief\\x27s \\x26 Co", "Brief's & Co"},
      {"caf\\xE9", "caf\xE9"},
      {"klein \\xe9, kurz \\x4", "klein \\xe9, kurz \\x4"},
      {"", ""},
  };
  conn->ODBCExec(std::string("create table raw_t (nr integer, k varchar(40), lv ") + t.longVarchar +
                 ", note " + t.longText + ")");
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string& v = cases[i].stored;
    conn->ODBCExec("insert into raw_t values (" + std::to_string(i) + ", " + conn->TextLiteral(v) + ", " +
                   conn->TextLiteral(padding + v) + ", " + conn->TextLiteral(padding + padding + v) + ")");
  }
  conn->ODBCExec("insert into raw_t values (99, null, null, null)");
  std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select k, lv, note from raw_t order by nr"));
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored);
    ASSERT_FALSE(c->Eof());
    EXPECT_EQ(c->StrVal("k"), k.decoded);
    EXPECT_EQ(c->RawStrVal("K"), k.stored);
    EXPECT_EQ(c->GetRawStringData(0), k.stored);
    EXPECT_EQ(c->StrVal("lv"), padding + k.decoded);
    EXPECT_EQ(c->RawStrVal("lv"), padding + k.stored);
    EXPECT_EQ(c->RawStrVal("note"), padding + padding + k.stored);
    EXPECT_EQ(c->StrVal("note"), padding + padding + k.decoded) << "the cached value is decoded again";
    EXPECT_EQ(c->RawStrVal("note"), padding + padding + k.stored) << "the cached value stays raw";
    c->ODBCNext();
  }
  ASSERT_FALSE(c->Eof());
  for (int column = 0; column < 3; ++column) EXPECT_EQ(c->GetRawStringData(column), "") << "NULL";
  EXPECT_EQ(c->GetRawStringData(3), "") << "no such column";
}

INSTANTIATE_TEST_SUITE_P(Engines, CursorOnEngine,
                         ::testing::Values(TestEngine::SQLite, TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

TEST(Cursor, IntegerReadingRoundsHalvesToEvenAndIsExactFor64Bits) {
  TestDatabase db(TestEngine::SQLite);
  QUARNEL_REQUIRE_DATABASE(db);
  ProgramFolderScope folder;
  ScriptedAnswerer dialogs;
  auto conn = ConnectTo(db);
  struct Case {
    const char* literal;
    std::int64_t expected;
  } cases[] = {
      {"'2.5'", 2},
      {"'3.5'", 4},
      {"'-2.5'", -2},
      {"'2.5000001'", 3},
      {"'2.49'", 2},
      {"'9007199254740993'", 9007199254740993LL},
      {"'9223372036854775807'", INT64_MAX},
      {"'-9223372036854775808'", INT64_MIN},
      {"'9223372036854775808'", -1},
      {"'9223372036854775807.5'", -1},
      {"'1e3'", 1000},
      {"'12.5e-1'", 1},
      {"' 42 '", 42},
      {"'+7'", 7},
      {"'.5'", 0},
      {"'abc'", -1},
      {"'\\x31\\x32'", 12},                 // decoded first
      {"cast(x'3132004133' as text)", 12},  // up to the first zero byte
      {"'12abc'", -1},
      {"''", 0},
      {"null", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(conn->ODBCInt(std::string("select ") + c.literal + " as v"), c.expected) << c.literal;
  std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select '4294967297' as a, '-2147483648' as b"));
  EXPECT_EQ(c->IntVal("a"), 1) << "the low 32 bits";
  EXPECT_EQ(c->IntVal("b"), INT32_MIN);
}

TEST(Cursor, ColumnNamesIgnoreCaseAndAnUnknownNameRaises) {
  TestDatabase db(TestEngine::SQLite);
  QUARNEL_REQUIRE_DATABASE(db);
  ProgramFolderScope folder;
  ScriptedAnswerer dialogs;
  auto conn = ConnectTo(db);
  std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select 1 as Code, 2 as CODE, 'abc\\x27def' as t"));
  for (const char* name : {"code", "CODE", "Code", "cOdE"}) {
    EXPECT_EQ(c->FindColumn(name), 0) << name;
    EXPECT_EQ(c->StrVal(name), "1") << "the first column of the name wins";
  }
  EXPECT_EQ(c->StrVal("t"), "abc'def") << "texts are decoded";
  EXPECT_EQ(c->ColumnName(0), "Code");
  EXPECT_EQ(c->FindColumn("cod"), -1);
  EXPECT_EQ(c->FindColumn(""), -1) << "no column is found by an empty name";
  EXPECT_EQ(c->StrVal(7), "") << "a column number outside the result";

  const auto raises = [&](auto read) {
    try {
      read();
      ADD_FAILURE() << "no exception";
    } catch (const EodbcUnknownColumnExc& e) {
      EXPECT_STREQ(e.what(), "Database error - unknown column: Missing");
    }
  };
  raises([&] { c->StrVal("Missing"); });
  raises([&] { c->IntVal("Missing"); });
  raises([&] { c->Int64Val("Missing"); });
  raises([&] { c->DateVal("Missing"); });
  EXPECT_NE(folder.DbErrorLog().find(" Die Spalte \"Missing\" wurde im Statement "), std::string::npos)
      << folder.DbErrorLog();
}

// ---------------------------------------------------------------------------
// Scripted library.

class ScriptedCursor : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = std::make_unique<OdbcStub>();
    UseDBErrorLOG = true;
  }
  std::unique_ptr<OdbcStub> stub_;
  ProgramFolderScope folder_;
  ScriptedAnswerer dialogs_;
};

// A failed fetch is no end of the data: the cursor ends, the failure is logged
// and raised, so that no caller takes the rows read so far for the whole result.
TEST_F(ScriptedCursor, AFailedFetchEndsTheCursorIsLoggedAndRaises) {
  struct Case {
    const char* dbms;
    int native;
    const char* state;
    bool lost;  // a lost connection is connected again for later work
  } cases[] = {
      {"Scripted DBMS", 4711, "HY000", false},
      {"MariaDB", 2013, "HY000", true},
      {"PostgreSQL", 35, "57P01", true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.dbms);
    stub_->reset();
    auto conn = ConnectScripted(*stub_, k.dbms);
    auto rule = stub_->rule("SQLExecDirect", "select nr from t", ODBCSTUB_EXACT, ODBCSTUB_RESULT, -1,
                            k.native, k.state, "connection reset while fetching");
    rule.column("nr", SQL_INTEGER, 10);
    for (int i = 1; i <= 5; ++i) rule.row({std::to_string(i)});
    rule.fetchError(3);
    const int connects = stub_->count("SQLDriverConnect");

    std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select nr from t"));
    std::vector<int> seen;
    try {
      while (!c->Eof()) {
        seen.push_back(c->IntVal("nr"));
        c->ODBCNext();
      }
      ADD_FAILURE() << "the failed fetch looked like the end of the data";
    } catch (const TODBCException& e) {
      EXPECT_EQ(typeid(e), typeid(EodbcOtherExc));
      EXPECT_EQ(e.Code(), -k.native);
      EXPECT_EQ(e.SqlState(), k.state);
      EXPECT_NE(std::string(e.what()).find("connection reset while fetching [" + std::string(k.state) + "]"),
                std::string::npos)
          << e.what();
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2})) << "rows after the failed one are not read";
    EXPECT_TRUE(c->Eof());
    EXPECT_EQ(c->sqlcode, SQL_ERROR);
    // The fetches of the cursor's statement (a reconnect's set-up reads too).
    const auto cursorFetches = [&] {
      int n = 0;
      bool own = false;
      for (const StubCall& call : stub_->calls()) {
        if (call.entry == "SQLExecDirect" || call.entry == "SQLDriverConnect")
          own = call.detail == "select nr from t";
        else if (own && call.entry == "SQLFetch")
          ++n;
      }
      return n;
    };
    EXPECT_EQ(cursorFetches(), 3);
    c->ODBCNext();
    EXPECT_EQ(cursorFetches(), 3) << "an ended cursor fetches no more";
    EXPECT_EQ(stub_->count("SQLDriverConnect"), connects + (k.lost ? 1 : 0));
    EXPECT_TRUE(conn->DatabaseOpen());
    EXPECT_NE(
        folder_.DbErrorLog().find("ODBC-Fehler bei ODBCNext aufgetreten connection reset while fetching im "
                                  "Statement select nr from t"),
        std::string::npos)
        << folder_.DbErrorLog();
  }
}

TEST_F(ScriptedCursor, NoValueIsCutWhateverItsBufferOrTotal) {
  auto conn = ConnectScripted(*stub_, "Microsoft SQL Server");
  const std::string big(40000, 'x');
  const std::string longer = std::string(20000, 'a') + std::string(20000, 'b') + "end";
  auto rule = stub_->resultFor("select * from long_t");
  rule.column("first", SQL_LONGVARCHAR, 0)
      .column("vc", SQL_VARCHAR, 0)
      .column("n", SQL_NUMERIC, 5, 2)
      .column("last", SQL_LONGVARCHAR, 0)
      .row({big, std::string(33000, 'v'), "-123.45", longer})
      .noTotal();
  std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select * from long_t"));
  const TDescriptorArray& d = c->MyDescriptor();
  EXPECT_EQ(d[0].DatenTyp, SQL_CHAR) << "bound as text on SQL Server when not last";
  EXPECT_EQ(d[0].FeldLaenge, MaxCharFileSize);
  EXPECT_EQ(d[1].FeldLaenge, MaxCharFileSize);
  EXPECT_EQ(d[3].DatenTyp, SQL_LONGVARCHAR);
  EXPECT_EQ(c->StrVal("first"), big);
  EXPECT_EQ(c->StrVal("vc"), std::string(33000, 'v'));
  EXPECT_EQ(c->StrVal("n"), "-123.45") << "room for sign and point beyond the column size";
  EXPECT_EQ(c->GetLongVarChar(3), longer) << "pieces of unknown total are all kept";
  EXPECT_EQ(c->LastBinaryLen, static_cast<std::int64_t>(longer.size()));
  const int getDataCalls = stub_->count("SQLGetData");
  EXPECT_EQ(c->GetLongVarChar(3), longer);
  EXPECT_EQ(stub_->count("SQLGetData"), getDataCalls) << "read once per row";
}

TEST_F(ScriptedCursor, ATextColumnOfSizeZeroKeepsItsSmallBufferElsewhereButIsReadWhole) {
  auto conn = ConnectScripted(*stub_, "Scripted DBMS");
  stub_->resultFor("select vc from t").column("vc", SQL_VARCHAR, 0).row({std::string("0123456789abcdefXYZ")});
  stub_->resultFor("select b from t")
      .column("b", SQL_LONGVARBINARY, 0)
      .row({std::string(100000, '\x01') + std::string("\x00\x02", 2)})
      .noTotal();
  std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select vc from t"));
  EXPECT_EQ(c->MyDescriptor()[0].FeldLaenge, 15);
  EXPECT_EQ(c->StrVal("vc"), "0123456789abcdefXYZ");
  std::unique_ptr<TODBCNewCursor> b(conn->CreateNewCursor("select b from t"));
  auto bytes = b->GetBinaryData(0);
  ASSERT_NE(bytes, nullptr);
  ASSERT_EQ(b->LastBinaryLen, 100002);
  EXPECT_EQ(std::string(bytes.get() + 99999, 4), std::string("\x01\x00\x02\x00", 4));
}

TEST_F(ScriptedCursor, AWarningAtOpeningIsASuccess) {
  auto conn = ConnectScripted(*stub_, "Scripted DBMS");
  stub_->rule("SQLExecDirect", "select 1", ODBCSTUB_EXACT, ODBCSTUB_INFO, -1, 1265, "01000",
              "data truncated");
  std::unique_ptr<TODBCNewCursor> c;
  ASSERT_NO_THROW(c = std::make_unique<TODBCNewCursor>("select 1", conn.get()));
  EXPECT_EQ(conn->sqlcode(), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(conn->sqlmsg(), "data truncated");
}

TEST_F(ScriptedCursor, OpeningClosingAndTimingAreLoggedWhenSwitchedOn) {
  auto conn = ConnectScripted(*stub_, "Scripted DBMS");
  stub_->resultFor("select 1").column("v", SQL_INTEGER, 10).row({"1"});
  stub_->failStatement("select bad", -131, "42000", "syntax");
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(folder_.dir().path());
  g_bWriteConnectionLog = true;
  conn->SetLogSelectTiming(true);

  std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select 1"));
  const std::string handle = std::to_string(reinterpret_cast<std::uintptr_t>(c->hStm));
  c.reset();
  EXPECT_THROW(c.reset(conn->CreateNewCursor("select bad")), EodbcOtherExc);

  g_bWriteConnectionLog = false;
  std::filesystem::current_path(previous);
  const std::string log = ReadFileBytes(folder_ / "Connections.Log");
  const auto lineWith = [&](const std::string& text) {
    return log.find("\t" + text + "\r\n") != std::string::npos;
  };
  EXPECT_TRUE(lineWith("[" + handle +
                       "] Cursor ge\xF6"
                       "ffnet (select 1)"))
      << log;
  EXPECT_TRUE(lineWith("[" + handle + "] Cursor geschlossen.")) << log;
  EXPECT_TRUE(lineWith("[0] Cursor geschlossen.")) << "the failed opening: " << log;
  EXPECT_TRUE(std::regex_search(folder_.DbErrorLog(), std::regex("\tselect 1 \" : +[0-9]+\\.[0-9]{2}\r\n")))
      << folder_.DbErrorLog();
}

TEST_F(ScriptedCursor, AColumnThatCannotBeBoundFailsTheOpening) {
  auto conn = ConnectScripted(*stub_, "Scripted DBMS");
  stub_->resultFor("select a, b from t")
      .column("a", SQL_INTEGER, 10)
      .column("b", SQL_VARCHAR, 20)
      .row({"1", "x"});
  stub_->rule("SQLBindCol", "col=2", ODBCSTUB_PREFIX, ODBCSTUB_FAIL, -1, 0, "HY003", "bad buffer type");
  try {
    std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select a, b from t"));
    FAIL() << "no exception";
  } catch (const TODBCException& e) {
    EXPECT_EQ(typeid(e), typeid(EodbcOtherExc));
    EXPECT_EQ(std::string(e.what()),
              "SQLBindCOl hat -1 geliefert. Spalte #1, HY003 bad buffer type, Statement: select a, b from t");
  }
  EXPECT_TRUE(conn->ListOfAllCursor.empty());
  EXPECT_EQ(stub_->liveHandles(SQL_HANDLE_STMT), 0) << "the statement is dropped";
}

int g_sleptMs = 0;
void RecordSleep(int ms) { g_sleptMs += ms; }

// The same rule as for statements decides, on every engine; a query read again
// changes nothing, so it is opened once more on the new connection.
TEST_F(ScriptedCursor, ALostConnectionIsReopenedOnceOnEveryEngine) {
  struct Case {
    const char* dbms;
    int native;
    const char* state;
    bool reopened;
  } cases[] = {
      {"SQL Anywhere", -85, "08S01", true},   {"SQL Anywhere", -308, "HY000", true},
      {"MySQL", 2006, "HY000", true},         {"MySQL", 2013, "HY000", true},
      {"MariaDB", 5014, "HY000", true},       {"Oracle", -85, "HY000", true},
      {"PostgreSQL", 35, "57P01", true},      {"Scripted DBMS", 1, "08003", true},
      {"SQL Anywhere", -131, "42000", false}, {"Oracle", 2013, "HY000", false},
  };
  SetCursorRetrySleepForTesting(&RecordSleep);
  for (const Case& k : cases) {
    SCOPED_TRACE(std::string(k.dbms) + " " + std::to_string(k.native));
    stub_->reset();
    g_sleptMs = 0;
    stub_->resultFor("select count(*) from syssubscription").column("c", SQL_INTEGER, 10).row({"0"});
    auto conn = ConnectScripted(*stub_, k.dbms);
    stub_->failStatement("select nr from t", k.native, k.state, "server went away", 1);
    stub_->resultFor("select nr from t").column("nr", SQL_INTEGER, 10).row({"42"});
    const int connectsBefore = stub_->count("SQLDriverConnect");
    if (k.reopened) {
      std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select nr from t"));
      EXPECT_EQ(c->IntVal("nr"), 42);
      EXPECT_EQ(g_sleptMs, 125);
      EXPECT_EQ(stub_->count("SQLDriverConnect"), connectsBefore + 1);
      EXPECT_EQ(conn->ListOfAllCursor.size(), 1u);
    } else {
      try {
        std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select nr from t"));
        ADD_FAILURE() << "no exception";
      } catch (const TODBCException& e) {
        EXPECT_EQ(typeid(e), typeid(EodbcOtherExc));
        EXPECT_NE(std::string(e.what()).find("server went away"), std::string::npos) << e.what();
      }
      EXPECT_EQ(g_sleptMs, 0);
      EXPECT_EQ(stub_->count("SQLDriverConnect"), connectsBefore);
    }
  }
  SetCursorRetrySleepForTesting(nullptr);
}

TEST_F(ScriptedCursor, AReopeningThatFailsAgainReportsTheFirstError) {
  SetCursorRetrySleepForTesting(&RecordSleep);
  stub_->resultFor("select count(*) from syssubscription").column("c", SQL_INTEGER, 10).row({"0"});
  auto conn = ConnectScripted(*stub_, "SQL Anywhere");
  stub_->failStatement("select nr from t", -308, "08S01", "first failure", 1);
  stub_->failStatement("select nr from t", -131, "42000", "second failure", 1);
  try {
    std::unique_ptr<TODBCNewCursor> c(conn->CreateNewCursor("select nr from t"));
    ADD_FAILURE() << "no exception";
  } catch (const EodbcOtherExc& e) {
    EXPECT_NE(std::string(e.what()).find("first failure"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("second failure"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(conn->ListOfAllCursor.empty());
  SetCursorRetrySleepForTesting(nullptr);
}

}  // namespace
}  // namespace quarnel::test
