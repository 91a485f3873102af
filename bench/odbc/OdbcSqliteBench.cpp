// ODBCExec against SQLite versus the same statements through raw ODBC calls on a
// second connection of the same driver manager and driver. Both insert the same
// rows into tables of their own in one database, alternating round by round.
//
// Run from a Release build: bench_odbc_sqlite [statements per round] [rounds]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "cvIO.h"
#include "cvodbc32.h"

using namespace quarnel;
using Clock = std::chrono::steady_clock;

namespace {

// Sorts a copy and takes the middle element; for an even count this is the upper of the two middle
// values, e.g. four rounds give index 2.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The statement handle is dropped whether or not execution succeeded, and the result reflects only
// SQLExecDirect; if allocation fails, nothing is executed.
bool RawExec(SQLHDBC dbc, const std::string& s) {
  SQLHSTMT h = SQL_NULL_HSTMT;
  if (!SQL_SUCCEEDED(ODBC32.SQLAllocStmt(dbc, &h))) return false;
  SQLRETURN rc = ODBC32.SQLExecDirect(h, reinterpret_cast<SQLCHAR*>(const_cast<char*>(s.c_str())), SQL_NTS);
  ODBC32.SQLFreeStmt(h, SQL_DROP);
  return SQL_SUCCEEDED(rc);
}

}  // namespace

int main(int argc, char** argv) {
  long n = argc > 1 ? std::atol(argv[1]) : 20000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 7;

  char tmpl[] = "/tmp/quarnel-bench-sqlite-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  const std::string dir = tmpl;
  // Builds a private driver setup: the SQLite driver, a data source "bench" whose database file
  // lies in the same temporary folder with SyncPragma=OFF, and an empty user file, so that
  // ODBCSYSINI and ODBCINI point only at these files.
  std::ofstream(dir + "/odbcinst.ini")
      << "[SQLite3]\nDriver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
  std::ofstream(dir + "/odbc.ini") << "[bench]\nDriver=SQLite3\nDatabase=" << dir
                                   << "/bench.db\nSyncPragma=OFF\n";
  std::ofstream(dir + "/odbc-user.ini") << "";
  ::setenv("ODBCSYSINI", dir.c_str(), 1);
  ::setenv("ODBCINI", (dir + "/odbc-user.ini").c_str(), 1);
  ::unsetenv("QUARNEL_ODBC_LIB");
  SetExecutablePathForTesting(dir);

  int status = 0;
  try {
    // Both connections open the same data source, so both sides go through the same driver
    // manager, driver and database file.
    TODBCConnection c("bench", "", "");
    SQLHDBC raw = SQL_NULL_HDBC;
    ODBC32.SQLAllocConnect(ODBCEnv, &raw);
    SQLCHAR out[256];
    SQLSMALLINT outLength = 0;
    if (!SQL_SUCCEEDED(ODBC32.SQLDriverConnect(raw, nullptr,
                                               reinterpret_cast<SQLCHAR*>(const_cast<char*>("DSN=bench")),
                                               SQL_NTS, out, sizeof out, &outLength, SQL_DRIVER_NOPROMPT))) {
      std::fprintf(stderr, "raw connect failed\n");
      return 1;
    }
    // The texts are built once, outside the timed loops; the table name "T" sits at index 12,
    // which the per-round copies replace.
    std::vector<std::string> statements;
    for (long i = 0; i < n; ++i)
      statements.push_back("insert into T (code, text) values (" + std::to_string(1000000 + i) +
                           ", 'Eine typische Skriptzeile Nummer " + std::to_string(i) + "')");
    std::vector<double> layerNs, rawNs, ratios;
    for (int r = 0; r < rounds; ++r) {
      // Each round creates fresh, empty tables, so neither side inserts into a table the other or
      // an earlier round has already grown.
      const std::string lt = "l" + std::to_string(r), rt = "r" + std::to_string(r);
      c.ODBCExec("create table " + lt + " (code int, text varchar(80))");
      RawExec(raw, "create table " + rt + " (code int, text varchar(80))");
      std::vector<std::string> ls, rs;
      for (const std::string& s : statements) {
        // For example, in round 3 "insert into T (...)" becomes "insert into l3 (...)" on this
        // side and "insert into r3 (...)" on the raw side.
        ls.push_back(std::string(s).replace(12, 1, lt));
        rs.push_back(std::string(s).replace(12, 1, rt));
      }
      auto t0 = Clock::now();
      for (const std::string& s : ls) c.ODBCExec(s);
      auto t1 = Clock::now();
      for (const std::string& s : rs)
        if (!RawExec(raw, s)) throw std::runtime_error("raw statement failed");
      auto t2 = Clock::now();
      // Nanoseconds per statement: for instance, 0.5 s for 20,000 inserts gives 25,000 ns.
      double l = std::chrono::duration<double, std::nano>(t1 - t0).count() / n;
      double w = std::chrono::duration<double, std::nano>(t2 - t1).count() / n;
      layerNs.push_back(l);
      rawNs.push_back(w);
      ratios.push_back(l / w);
    }
    std::printf("SQLite, %ld inserts per round, median of %d rounds\n", n, rounds);
    std::printf(
        "ODBCExec %8.1f ns/statement, raw ODBC %8.1f ns/statement, ratio %.3f (median of round ratios)\n",
        Median(layerNs), Median(rawNs), Median(ratios));
    ODBC32.SQLDisconnect(raw);
    ODBC32.SQLFreeHandle(SQL_HANDLE_DBC, raw);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "failed: %s\n", e.what());
    status = 1;
  }
  std::filesystem::remove_all(dir);
  return status;
}
