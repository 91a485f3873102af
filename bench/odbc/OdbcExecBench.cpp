// ODBCExec's own cost per statement: the scripted driver manager answers every
// call at once, so what remains is the layer's work. The reference makes the
// same driver calls a minimal client makes (allocate, execute, drop) directly.
//
// Run from a Release build: bench_odbc [statements per round] [rounds] [batch texts per round]
// (the batch texts default to one per 50 statements; 0 leaves them out). Under
// callgrind, the inclusive instructions of ODBCExec and of RawCalls per call
// give the layer's own cost without the noise of a shared machine.
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "OdbcStubApi.h"
#include "cvIO.h"
#include "cvodbc32.h"

using namespace quarnel;
using Clock = std::chrono::steady_clock;

namespace {

double NsPer(Clock::duration d, long n) { return std::chrono::duration<double, std::nano>(d).count() / n; }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The calls a minimal client makes for one statement; with the drain call of a
// text of several statements when `drain` is set. Kept out of line, so that a
// profile shows its cost per call.
[[gnu::noinline]] void RawCalls(SQLHDBC dbc, const std::string& statement, bool drain) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  ODBC32.SQLAllocStmt(dbc, &h);
  ODBC32.SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(statement.c_str())), SQL_NTS);
  if (drain) ODBC32.SQLMoreResults(h);
  ODBC32.SQLFreeStmt(h, SQL_DROP);
}

// ns per statement through ODBCExec and through the raw calls, `rounds` times alternating.
void Measure(TODBCConnection& c, const std::string& statement, long n, int rounds, const char* label) {
  std::vector<double> layer, raw, extra;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (long i = 0; i < n; ++i) c.ODBCExec(statement);
    auto t1 = Clock::now();
    for (long i = 0; i < n; ++i) RawCalls(c.Handle(), statement, false);
    auto t2 = Clock::now();
    for (long i = 0; i < n; ++i) RawCalls(c.Handle(), statement, true);
    auto t3 = Clock::now();
    layer.push_back(NsPer(t1 - t0, n));
    raw.push_back(NsPer(t2 - t1, n));
    extra.push_back(NsPer(t3 - t2, n));
  }
  double l = Median(layer), w = Median(raw), x = Median(extra);
  std::printf("%-22s ODBCExec %8.1f ns  raw calls %8.1f ns  raw+SQLMoreResults %8.1f ns\n", label, l, w, x);
  std::printf(
      "%-22s layer's own cost per statement: %7.1f ns (%.3f us); without the batch drain call: %7.1f ns\n",
      "", l - w, (l - w) / 1000.0, l - x);
}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 200000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  long batches = argc > 3 ? std::atol(argv[3]) : std::max(1L, n / 50);

  // Logs and CVODBC32.INI go to a private folder, never beside the benchmark.
  char tmpl[] = "/tmp/quarnel-bench-odbc-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  SetExecutablePathForTesting(tmpl);
  ::setenv("QUARNEL_ODBC_LIB", QUARNEL_ODBCSTUB_PATH, 1);
  void* stub = ::dlopen(QUARNEL_ODBCSTUB_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!stub) {
    std::fprintf(stderr, "scripted library missing: %s\n", QUARNEL_ODBCSTUB_PATH);
    return 1;
  }
  reinterpret_cast<odbcstub_set_journal_fn>(::dlsym(stub, "odbcstub_set_journal"))(0);

  {
    TODBCConnection c("bench", "", "");
    std::printf("%ld statements per round, median of %d rounds\n", n, rounds);
    Measure(c, "insert into codes (code, text) values (1234567, 'Eine typische Skriptzeile');", n, rounds,
            "script line (73 B)");
    std::string batch;
    while (batches > 0 && batch.size() < 128000)
      batch += "insert into codes (code, text) values (1234567, 'Zeile');\r\n";
    if (batches > 0) Measure(c, batch, batches, rounds, "batch text (128 kB)");
  }
  std::filesystem::remove_all(tmpl);
  return 0;
}
