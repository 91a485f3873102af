// The catalogue engine's yearly update against references doing the same work.
//
//   bench_engine update <sqlite|pg|maria> [runs] [first year] [data-source attributes]
//       2019 -> 2024 statement by statement through the engine, versus the
//       engine's native client (sqlite3, psql, mariadb) executing the same
//       statements with the same commit points in auto-commit mode. Both start
//       from the same baseline with the same indexes; runs alternate.
//   bench_engine batch [runs] [first year] [data-source attributes]
//       The same on PostgreSQL in batch mode, versus psql statement by statement;
//       and psql sending the engine's blocks as single queries (the server's own
//       time for the blocks).
//   bench_engine perline [runs]
//       2007 -> 2024 against the scripted driver manager, which answers every
//       call at once: the client-side cost per script line, and the peak memory
//       of the whole run.
//   bench_engine memory <sqlite|pg|maria>
//       2006 -> 2024 on a real database: time and peak memory with the driver.
//
// Run from a Release build with the rig's environment (scripts/bench starts the rig and sources its env.sh).

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CatalogBaselines.h"
#include "OdbcStubApi.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "cvIO.h"
#include "oQuarnel.h"

using namespace quarnel;
using quarnel::test::TestDatabase;
using quarnel::test::TestEngine;
using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// CPU seconds (user + system) of this process or of its finished children.
double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU seconds of the last ClientRun's client and of the last EngineRun's process.
double g_clientCpu = 0;
double g_engineCpu = 0;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

long PeakRssKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

std::string Read(const std::string& path) { return quarnel::test::ReadFileBytes(path); }

std::string TablesSql(TestEngine e) {
  std::string key = e == TestEngine::SQLite       ? "nr INTEGER PRIMARY KEY"
                    : e == TestEngine::PostgreSQL ? "nr serial PRIMARY KEY"
                                                  : "nr integer NOT NULL AUTO_INCREMENT PRIMARY KEY";
  return "CREATE TABLE codes (" + key +
         ", Code varchar(32), Name varchar(1024), Bemerkung varchar(256), fVersion integer, fVersionbis "
         "integer);\n"
         "CREATE TABLE version (nr integer NOT NULL PRIMARY KEY, Name varchar(128), fKatalog integer, jahr "
         "integer);\n";
}

// A database complete up to `year`, with the indexes of codes.
void LoadBaseline(const TestDatabase& db, int year) {
  std::string sql = TablesSql(db.engine());
  if (db.engine() == TestEngine::PostgreSQL) sql += "SET client_encoding TO 'WIN1252';\n";
  sql += db.engine() == TestEngine::MariaDB ? "START TRANSACTION;\n" : "BEGIN;\n";
  sql += Read(catalog::BaselineVersionFile(year)) + Read(catalog::BaselineCodesFile(year));
  sql += "COMMIT;\n";
  sql += Read(catalog::BaselineIndexesFile());
  db.clientExec(sql);
}

// The statements of the years `from` to 2024 as the engine sends them, with a
// commit wherever the engine commits: at commit lines, after more than 10,000
// statements since the last commit, and at the end of each year. SQLite in
// auto-commit mode has no transaction to commit, so its text has no commits
// (the engine's commits there end no transaction either).
std::string ReferenceScript(TQuarnel& q, int from, bool commits, bool postgres) {
  std::string out;
  if (postgres) out += "SET client_encoding TO 'WIN1252';\n";
  // The data sources of the rig write SQLite files without waiting for the disk.
  if (!commits) out += "PRAGMA synchronous = OFF;\n";
  TScriptArchive archive;
  TScriptText lst;
  int64_t counter = 1, lastCommit = 0;
  for (int year = from; year <= 2024; ++year) {
    archive.extract(archive.find("update_" + std::to_string(year) + ".sql"), lst);
    for (std::string_view line : lst.lines) {
      if (IsCommitLine(line)) {
        lastCommit = counter;
        if (commits) out += "commit;\n";
        continue;
      }
      std::string s = q.getInsert(std::string(line));
      if (!s.empty()) out += s + "\n";
      if (lastCommit + 10000 < counter) {
        lastCommit = counter;
        if (commits) out += "commit;\n";
      }
      ++counter;
    }
    lastCommit = counter;
    if (commits) out += "commit;\n";
  }
  return out;
}

// The blocks the engine sends in batch mode, each sent by psql as one query
// (statements joined with "\\;"): what the server itself needs for them.
std::string BlockScript(TQuarnel& q, int from) {
  std::string out = "SET client_encoding TO 'WIN1252';\n";
  TScriptArchive archive;
  TScriptText lst;
  std::string block;
  size_t length = 0;
  auto flush = [&] {
    if (!block.empty()) out += block + ";\n";
    block.clear();
    length = 0;
  };
  for (int year = from; year <= 2024; ++year) {
    archive.extract(archive.find("update_" + std::to_string(year) + ".sql"), lst);
    for (std::string_view line : lst.lines) {
      if (IsCommitLine(line)) {
        flush();
        out += "commit;\n";
        continue;
      }
      std::string s = q.getInsert(std::string(line));
      length += s.size() + 2;
      while (!s.empty() && (s.back() == ';' || s.back() == ' ')) s.pop_back();
      if (!s.empty()) block += (block.empty() ? "" : " \\;\n") + s;
      if (length >= 128000) flush();
    }
    flush();
    out += "commit;\n";
  }
  return out;
}

double ClientRun(const TestDatabase& db, const std::string& sql) {
  quarnel::test::TempDir dir;
  std::string file = (dir / "run.sql").string();
  quarnel::test::WriteFileBytes(file, sql);
  std::string cmd = db.clientCommand() + " < '" + file + "' > /dev/null";
  const double c0 = CpuSeconds(RUSAGE_CHILDREN);
  auto t0 = Clock::now();
  int rc = std::system(cmd.c_str());
  auto t1 = Clock::now();
  g_clientCpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
  if (rc != 0) std::fprintf(stderr, "client run failed (%d)\n", rc);
  return Seconds(t1 - t0);
}

double EngineRun(const TestDatabase& db, bool batch, int from, bool* ok) {
  TQuarnel q;
  q.initDB(db.dsn(), db.user(), db.password());
  q.setMultyRun(batch);
  int errors = 0;
  q.setOnError([&](TQuarnel*, TEnumQuarnel, const std::string& info) {
    if (++errors < 5) std::fprintf(stderr, "engine error: %s\n", info.c_str());
  });
  q.setProcessMessages([] {});
  q.initYearList();
  if (!q.isConnection()) {
    *ok = false;
    return 0;
  }
  q.isTableVersion();
  q.doCheckIndexes();
  const double c0 = CpuSeconds(RUSAGE_SELF);
  auto t0 = Clock::now();
  *ok = q.doUpdate(from);
  auto t1 = Clock::now();
  g_engineCpu = CpuSeconds(RUSAGE_SELF) - c0;
  *ok = *ok && q.isUpToDate();
  return Seconds(t1 - t0);
}

TestEngine EngineOf(const std::string& name) {
  if (name == "pg") return TestEngine::PostgreSQL;
  if (name == "maria") return TestEngine::MariaDB;
  return TestEngine::SQLite;
}

// `from`: the first year run (the baseline is the year before, one of the
// generated baselines); `dsnExtra`: further attributes of the engine's data source.
int Update(TestEngine engine, bool batch, int runs, int from, const std::string& dsnExtra) {
  std::vector<double> eng, ref, ratio, floor;
  for (int r = 0; r < runs; ++r) {
    std::string extra = dsnExtra;
    if (batch && engine == TestEngine::MariaDB)
      extra += (extra.empty() ? "" : "\n") + std::string("OPTION=67108864");
    TestDatabase a(engine, extra), b(engine);
    if (!a.available()) {
      std::fprintf(stderr, "%s is not running\n", quarnel::test::EngineName(engine));
      return 1;
    }
    LoadBaseline(a, from - 1);
    LoadBaseline(b, from - 1);
    // The reference text as the engine would rewrite it for this engine.
    std::string script;
    {
      TQuarnel q;
      q.initDB(b.dsn(), b.user(), b.password());
      q.isConnection();
      script = ReferenceScript(q, from, engine != TestEngine::SQLite, engine == TestEngine::PostgreSQL);
    }
    // The order alternates from run to run, so that a slow phase of the shared
    // machine does not always hit the same side.
    bool ok = false;
    double te = 0, tr = 0;
    if (r % 2 == 0) {
      te = EngineRun(a, batch, from, &ok);
      tr = ClientRun(b, script);
    } else {
      tr = ClientRun(b, script);
      te = EngineRun(a, batch, from, &ok);
    }
    eng.push_back(te);
    ref.push_back(tr);
    ratio.push_back(te / tr);
    std::printf("run %d: engine %.2f s%s (CPU %.2f s), %s %.2f s (client CPU %.2f s), ratio %.3f\n", r + 1,
                te, ok ? "" : " (FAILED)", g_engineCpu, quarnel::test::EngineName(engine), tr, g_clientCpu,
                te / tr);
    if (batch && engine == TestEngine::PostgreSQL) {
      TestDatabase c(engine);
      LoadBaseline(c, from - 1);
      TQuarnel q;
      q.initDB(c.dsn(), c.user(), c.password());
      q.isConnection();
      const double tb = ClientRun(c, BlockScript(q, from));
      floor.push_back(tb);
      std::printf("       psql sending the same blocks as single queries %.2f s (engine/that %.3f)\n", tb,
                  te / tb);
    }
    std::fflush(stdout);
  }
  double me = Median(eng), mr = Median(ref);
  std::printf(
      "%s %s %d->2024: engine median %.2f s, native client median %.2f s; median of the run ratios "
      "engine/client %.3f (client/engine %.2fx)\n",
      quarnel::test::EngineName(engine), batch ? "batch" : "statement by statement", from - 1, me, mr,
      Median(ratio), 1.0 / Median(ratio));
  if (!floor.empty())
    std::printf(
        "psql sending the engine's blocks as single queries: median %.2f s (statement by statement / that "
        "%.2fx)\n",
        Median(floor), mr / Median(floor));
  return 0;
}

int PerLine(int runs) {
  ::setenv("QUARNEL_ODBC_LIB", QUARNEL_ODBCSTUB_PATH, 1);
  void* stub = ::dlopen(QUARNEL_ODBCSTUB_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!stub) {
    std::fprintf(stderr, "scripted library missing: %s\n", QUARNEL_ODBCSTUB_PATH);
    return 1;
  }
  reinterpret_cast<odbcstub_reset_fn>(::dlsym(stub, "odbcstub_reset"))();
  reinterpret_cast<odbcstub_set_journal_fn>(::dlsym(stub, "odbcstub_set_journal"))(0);
  reinterpret_cast<odbcstub_set_info_fn>(::dlsym(stub, "odbcstub_set_info"))(SQL_DBMS_NAME, "PostgreSQL");
  std::vector<double> perLine;
  int64_t lines = 0;
  for (int r = 0; r < runs; ++r) {
    TQuarnel q;
    q.initDB("codes", "dba", "pw");
    int pumps = 0;
    q.setProcessMessages([&] { ++pumps; });
    q.initYearList();
    if (!q.isConnection()) return 1;
    lines = q.getMaxCount(2007);
    auto t0 = Clock::now();
    bool ok = q.doUpdate(2007);
    auto t1 = Clock::now();
    perLine.push_back(Seconds(t1 - t0) * 1e9 / static_cast<double>(lines));
    std::printf("run %d: %lld lines in %.3f s, %.1f ns per line%s, %d message pumps\n", r + 1,
                static_cast<long long>(lines), Seconds(t1 - t0), perLine.back(), ok ? "" : " (FAILED)",
                pumps);
  }
  std::printf("per script line (engine + database layer + scripted driver), median: %.1f ns = %.3f us\n",
              Median(perLine), Median(perLine) / 1000.0);
  std::printf("peak resident memory of the process (2007 -> 2024 runs): %.1f MB\n", PeakRssKb() / 1024.0);
  return 0;
}

// The whole run from the 2006 baseline to 2024 on a real database: time and the
// process's peak memory (the driver included).
int Memory(TestEngine engine) {
  TestDatabase db(engine);
  if (!db.available()) {
    std::fprintf(stderr, "%s is not running\n", quarnel::test::EngineName(engine));
    return 1;
  }
  LoadBaseline(db, 2006);
  const long before = PeakRssKb();
  bool ok = false;
  double t = EngineRun(db, false, 2007, &ok);
  std::printf(
      "%s 2006->2024 statement by statement: %.1f s%s; peak resident memory %.1f MB (%.1f MB before the "
      "run)\n",
      quarnel::test::EngineName(engine), t, ok ? "" : " (FAILED)", PeakRssKb() / 1024.0, before / 1024.0);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: bench_engine update <sqlite|pg|maria> [runs] [first year] [attributes]\n"
                 "       bench_engine batch [runs] [first year] [attributes] | perline [runs] |\n"
                 "       bench_engine memory <sqlite|pg|maria>\n");
    return 2;
  }
  // Logs go to a private folder, never beside the benchmark.
  char tmpl[] = "/tmp/quarnel-bench-engine-XXXXXX";
  if (!::mkdtemp(tmpl)) return 1;
  SetExecutablePathForTesting(tmpl);
  struct RemoveAtExit {
    std::string folder;
    ~RemoveAtExit() {
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  } removeAtExit{tmpl};
  std::string mode = argv[1];
  if (mode == "update" && argc >= 3)
    return Update(EngineOf(argv[2]), false, argc > 3 ? std::atoi(argv[3]) : 3,
                  argc > 4 ? std::atoi(argv[4]) : 2020, argc > 5 ? argv[5] : "");
  if (mode == "batch")
    return Update(TestEngine::PostgreSQL, true, argc > 2 ? std::atoi(argv[2]) : 3,
                  argc > 3 ? std::atoi(argv[3]) : 2020, argc > 4 ? argv[4] : "");
  if (mode == "perline") return PerLine(argc > 2 ? std::atoi(argv[2]) : 5);
  if (mode == "memory" && argc >= 3) return Memory(EngineOf(argv[2]));
  std::fprintf(stderr, "unknown mode\n");
  return 2;
}
