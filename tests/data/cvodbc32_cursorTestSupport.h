#pragma once
// Shared by the cursor, connection set-up and schema-probe tests: a program
// folder of the test's own (the layer writes its logs and files there) and
// connections to a private test database or to the scripted library.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "../odbcstub/OdbcStubControl.h"
#include "ScriptedAnswerer.h"
#include "TestDatabase.h"
#include "TestSupport.h"
#include "cvIO.h"
#include "cvodbc32.h"
#include "cvodbc32_cursor.h"

namespace quarnel::test {

// The program folder of one test; the layer's "Log" folder lands inside it.
class ProgramFolderScope {
 public:
  ProgramFolderScope() { SetExecutablePathForTesting(dir_.str()); }
  ~ProgramFolderScope() { SetExecutablePathForTesting(""); }
  ProgramFolderScope(const ProgramFolderScope&) = delete;
  ProgramFolderScope& operator=(const ProgramFolderScope&) = delete;

  const TempDir& dir() const { return dir_; }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  // The database error log (the layer creates its folder as "LOG" when missing).
  std::string DbErrorLog() const {
    for (const char* folder : {"Log", "LOG", "log"}) {
      auto p = dir_ / folder / "dberror_db.log";
      if (std::filesystem::exists(p)) return ReadFileBytes(p);
    }
    return {};
  }

 private:
  TempDir dir_;
};

inline std::unique_ptr<TODBCConnection> ConnectTo(const TestDatabase& db) {
  return std::make_unique<TODBCConnection>(db.dsn(), db.user(), db.password());
}

// A connection through the scripted library that reports `dbmsName`.
inline std::unique_ptr<TODBCConnection> ConnectScripted(const OdbcStub& stub, const std::string& dbmsName) {
  stub.setDbmsName(dbmsName);
  return std::make_unique<TODBCConnection>("scripted", "u", "p");
}

// Days since 1899-12-30 of a few fixed dates used by the tests.
inline constexpr double kDay20240517 = 45429.0;

}  // namespace quarnel::test
