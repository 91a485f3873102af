// Reading a catalogue-shaped table (nr, Code, Name, Bemerkung, fVersion,
// fVersionbis) of 100,000 rows through TODBCNewCursor, by column name, versus
// the same query through raw ODBC calls (bind every column as text, fetch, copy
// the values out) on the same connection. Both deliver every value of every
// row; rounds alternate, the medians and the median of the rounds' ratios are
// printed (a ratio within one round: a server that slows down for a while
// slows both sides of it).
//
// Needs the test rig's environment (scripts/bench starts the rig and sources its env.sh). Run from a
// Release build: bench_cursor [rows] [rounds] [sqlite|pg] (both engines unless
// one is named). Under callgrind, the inclusive instructions of ReadWithCursor
// and of ReadRaw per call give the cursor's own cost per row.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "TestDatabase.h"
#include "cvIO.h"
#include "cvodbc32.h"
#include "cvodbc32_cursor.h"

using namespace quarnel;
using namespace quarnel::test;
using Clock = std::chrono::steady_clock;

namespace {

const char* const kQuery = "select nr, Code, Name, Bemerkung, fVersion, fVersionbis from codes order by nr";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string FillStatement(TestEngine e, long rows) {
  const std::string n = std::to_string(rows);
  const std::string table =
      "create table codes (nr integer, Code varchar(10), Name varchar(250), Bemerkung varchar(250), "
      "fVersion integer, fVersionbis integer);\n";
  if (e == TestEngine::PostgreSQL)
    return table +
           "insert into codes select i, 'C' || i, 'Kurzname des Codes Nummer ' || i || ' mit Umlaut ' || "
           "chr(228), "
           "'Bemerkung ' || i, 2000 + i % 25, 2099 from generate_series(1, " +
           n + ") i;\n";
  return table + "with recursive s(i) as (select 1 union all select i + 1 from s where i < " + n +
         ") insert into codes select i, 'C' || i, 'Kurzname des Codes Nummer ' || i || ' mit Umlaut \xE4', "
         "'Bemerkung ' || i, 2000 + i % 25, 2099 from s;\n";
}

struct Totals {
  std::int64_t numbers = 0;
  std::size_t bytes = 0;
};

Totals ReadWithCursor(TODBCConnection& conn) {
  Totals t;
  std::unique_ptr<TODBCNewCursor> c(conn.CreateNewCursor(kQuery));
  while (!c->Eof()) {
    t.numbers += c->IntVal("nr") + c->IntVal("fVersion") + c->IntVal("fVersionbis");
    t.bytes += c->StrVal("Code").size() + c->StrVal("Name").size() + c->StrVal("Bemerkung").size();
    c->ODBCNext();
  }
  return t;
}

int ToInt(const char* s, SQLLEN n) {
  int v = 0;
  if (n > 0) std::from_chars(s, s + n, v);
  return v;
}

Totals ReadRaw(TODBCConnection& conn) {
  Totals t;
  SQLHSTMT h = SQL_NULL_HSTMT;
  ODBC32.SQLAllocStmt(conn.Handle(), &h);
  ODBC32.SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(kQuery)), SQL_NTS);
  char nr[32], code[16], name[256], bem[256], von[32], bis[32];
  SQLLEN lnr = 0, lcode = 0, lname = 0, lbem = 0, lvon = 0, lbis = 0;
  ODBC32.SQLBindCol(h, 1, SQL_C_CHAR, nr, sizeof nr, &lnr);
  ODBC32.SQLBindCol(h, 2, SQL_C_CHAR, code, sizeof code, &lcode);
  ODBC32.SQLBindCol(h, 3, SQL_C_CHAR, name, sizeof name, &lname);
  ODBC32.SQLBindCol(h, 4, SQL_C_CHAR, bem, sizeof bem, &lbem);
  ODBC32.SQLBindCol(h, 5, SQL_C_CHAR, von, sizeof von, &lvon);
  ODBC32.SQLBindCol(h, 6, SQL_C_CHAR, bis, sizeof bis, &lbis);
  while (SQL_SUCCEEDED(ODBC32.SQLFetch(h))) {
    t.numbers += ToInt(nr, lnr) + ToInt(von, lvon) + ToInt(bis, lbis);
    std::string a(code, lcode > 0 ? static_cast<std::size_t>(lcode) : 0);
    std::string b(name, lname > 0 ? static_cast<std::size_t>(lname) : 0);
    std::string c(bem, lbem > 0 ? static_cast<std::size_t>(lbem) : 0);
    t.bytes += a.size() + b.size() + c.size();
  }
  ODBC32.SQLFreeStmt(h, SQL_CLOSE);
  ODBC32.SQLFreeStmt(h, SQL_DROP);
  return t;
}

void Run(TestEngine e, long rows, int rounds) {
  TestDatabase db(e);
  if (!db.available()) {
    std::printf("%-10s skipped: server not running\n", EngineName(e));
    return;
  }
  db.clientExec(FillStatement(e, rows));
  TODBCConnection conn(db.dsn(), db.user(), db.password());
  ReadWithCursor(conn);  // warm-up of driver and server caches
  ReadRaw(conn);
  std::vector<double> cursor, raw, ratios;
  Totals a, b;
  for (int r = 0; r < rounds; ++r) {
    // The order alternates so that neither side always runs on the other's leftovers.
    for (int side = 0; side < 2; ++side) {
      const bool cursorSide = (side == 0) == (r % 2 == 0);
      auto t0 = Clock::now();
      if (cursorSide)
        a = ReadWithCursor(conn);
      else
        b = ReadRaw(conn);
      (cursorSide ? cursor : raw).push_back(Ms(Clock::now() - t0));
    }
    ratios.push_back(cursor.back() / raw.back());
  }
  if (a.numbers != b.numbers || a.bytes != b.bytes) {
    std::printf("%-10s MISMATCH: cursor %lld/%zu, raw %lld/%zu\n", EngineName(e),
                static_cast<long long>(a.numbers), a.bytes, static_cast<long long>(b.numbers), b.bytes);
    return;
  }
  const double c = Median(cursor), w = Median(raw);
  std::printf("%-10s %ld rows: cursor %8.1f ms  raw ODBC %8.1f ms  ratio %.3f  (median of %d round ratios)\n",
              EngineName(e), rows, c, w, Median(ratios), rounds);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 15;
  const std::string only = argc > 3 ? argv[3] : "";
  TempDir program;
  SetExecutablePathForTesting(program.str());
  if (only.empty() || only == "sqlite") Run(TestEngine::SQLite, rows, rounds);
  if (only.empty() || only == "pg") Run(TestEngine::PostgreSQL, rows, rounds);
  return 0;
}
