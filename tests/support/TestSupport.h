#pragma once
// Helpers shared by every test binary.

#include <filesystem>
#include <string>

class QImage;

namespace quarnel::test {

// A fresh folder under the system's temporary folder, removed with the object.
// Raises std::runtime_error, naming the folder, when none can be made there.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// True when the CI run demands every database server (QUARNEL_TEST_REQUIRE_SERVERS=1).
bool ServersRequired();

// The data-source names the test rig writes into its odbc.ini.
inline constexpr const char* kSqliteDsn = "quarnel_sqlite";
inline constexpr const char* kPostgresDsn = "quarnel_pg";
inline constexpr const char* kMariaDsn = "quarnel_maria";
inline constexpr const char* kTestUser = "dba";

// The password of the rig's test login `dba` (environment QUARNEL_TEST_PASSWORD, default "qzx").
std::string TestPassword();

// Whether the rig describes the server behind `dsn` as running (the rig exports
// QUARNEL_RIG_POSTGRES=1 / QUARNEL_RIG_MARIADB=1; SQLite needs only the driver).
bool ServerAvailable(const std::string& dsn);

// Reads a whole file as bytes; empty when it cannot be read.
std::string ReadFileBytes(const std::filesystem::path& p);
// Writes bytes to a file, creating parent folders.
void WriteFileBytes(const std::filesystem::path& p, const std::string& bytes);

// What a picture of a widget shows, for checks of what the user sees: its
// darkest and lightest grey and its strongest colour (HSV saturation, 0-255).
struct TImageLook {
  int darkest = 255;
  int lightest = 0;
  int saturation = 0;
};
TImageLook LookOf(const QImage& image);

// Creates the Q*Application of the process once (offscreen unless the caller set
// QT_QPA_PLATFORM). Safe to call from every GUI test.
void EnsureQtApp();

}  // namespace quarnel::test

// Skips the current test when the server behind `dsn` is not running, or fails it
// when the run demands the servers.
#define QUARNEL_REQUIRE_SERVER(dsn)                                                                  \
  do {                                                                                               \
    if (!::quarnel::test::ServerAvailable(dsn)) {                                                    \
      if (::quarnel::test::ServersRequired()) FAIL() << "server for " << (dsn) << " is not running"; \
      GTEST_SKIP() << "server for " << (dsn) << " is not running";                                   \
    }                                                                                                \
  } while (0)
