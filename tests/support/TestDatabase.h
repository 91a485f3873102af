#pragma once
// A private database for one test: a SQLite file in a temporary folder, or a
// fresh database on the rig's PostgreSQL or MariaDB server, dropped again when
// the object goes. The constructor writes a data source for it into this
// process's own odbc.ini (ODBCSYSINI is pointed at a per-process folder holding
// the rig's drivers and data sources plus the test's own), so tests running in
// parallel never share tables.

#include <string>

#include "TestSupport.h"

namespace quarnel::test {

enum class TestEngine { SQLite, PostgreSQL, MariaDB };

const char* EngineName(TestEngine e);

class TestDatabase {
 public:
  // `extraAttributes` are further "Key=Value" lines for the data source
  // (for example "OPTION=67108864" for several statements per call on MariaDB).
  // `encoding` is a PostgreSQL database's encoding other than UTF8 ("LATIN1",
  // "SQL_ASCII", ...; its collation and character classes then are C's).
  explicit TestDatabase(TestEngine engine, const std::string& extraAttributes = "",
                        const std::string& encoding = "");
  ~TestDatabase();
  TestDatabase(const TestDatabase&) = delete;
  TestDatabase& operator=(const TestDatabase&) = delete;

  // False when the server is not running (the test should skip or fail through
  // QUARNEL_REQUIRE_DATABASE).
  bool available() const { return available_; }
  TestEngine engine() const { return engine_; }
  const std::string& dsn() const { return dsn_; }
  const std::string& databaseName() const { return database_; }
  std::string user() const { return kTestUser; }
  std::string password() const { return TestPassword(); }

  // Runs SQL text through the engine's own command-line client (sqlite3, psql,
  // mariadb) against this database; returns the client's standard output.
  // Throws std::runtime_error when the client fails.
  std::string clientExec(const std::string& sql) const;
  // The command line of the native client for this database (for benchmarks).
  std::string clientCommand() const;

 private:
  TestEngine engine_;
  bool available_ = false;
  std::string dsn_;
  std::string database_;
  std::string sqliteFile_;
  TempDir dir_;
};

// The folder that holds this process's odbc.ini / odbcinst.ini (created on first use).
std::string ProcessOdbcFolder();

}  // namespace quarnel::test

#define QUARNEL_REQUIRE_DATABASE(db)                                                          \
  do {                                                                                        \
    if (!(db).available()) {                                                                  \
      if (::quarnel::test::ServersRequired())                                                 \
        FAIL() << ::quarnel::test::EngineName((db).engine()) << " server is not running";     \
      GTEST_SKIP() << ::quarnel::test::EngineName((db).engine()) << " server is not running"; \
    }                                                                                         \
  } while (0)
