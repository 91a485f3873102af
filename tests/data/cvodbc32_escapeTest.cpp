// The escape tables for single characters: what each holds once the layer has
// started, and that the layer's exit releases them.

#include <gtest/gtest.h>

#include <string>

#include "cvString.h"
#include "cvodbc32.h"
#include "cvodbc32_cursorTestSupport.h"
#include "cvodbc32_escape.h"

namespace quarnel::test {
namespace {

TEST(OdbcEscapeTables, TheStartFillsTheThreeTablesAndTheExitReleasesThem) {
  ProgramFolderScope folder;
  EXPECT_FALSE(EscapeTableHex || EscapeTableMySQL || EscapeTableSQLServer) << "filled before the start";
  cvodbc32_Initialize();
  ASSERT_TRUE(EscapeTableHex && EscapeTableMySQL && EscapeTableSQLServer);

  const struct {
    int code;
    const char* hex;
    std::string mySql;
    std::string sqlServer;
  } rows[] = {
      {0x00, "\\x00", "\\0", std::string(1, '\0')},
      {0x08, "\\x08", "\\b", "\b"},
      {0x09, "\\x09", "\\t", "\t"},
      {0x0A, "\\x0A", "\\n", "\n"},
      {0x0D, "\\x0D", "\\r", "\r"},
      {0x1A, "\\x1A", "\\Z", "\x1A"},
      {'"', "\\x22", "\\\"", "\""},
      {'%', "\\x25", "%", "%"},  // an escape in LIKE patterns only
      {'&', "\\x26", "&", "&"},
      {'\'', "\\x27", "\\'", "''"},
      {'A', "\\x41", "A", "A"},
      {'\\', "\\x5C", "\\\\", "\\"},
      {'_', "\\x5F", "_", "_"},  // an escape in LIKE patterns only
      {0x80, "\\x80", "\x80", "\x80"},
      {0xE4, "\\xE4", "\xE4", "\xE4"},
      {0xFF, "\\xFF", "\xFF", "\xFF"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    EXPECT_EQ((*EscapeTableHex)[r.code], r.hex);
    EXPECT_EQ((*EscapeTableMySQL)[r.code], r.mySql);
    EXPECT_EQ((*EscapeTableSQLServer)[r.code], r.sqlServer);
  }
  // Every code: the plain escape reads back as its character; MySQL escapes
  // nine characters and SQL Server one, and the others stand for themselves.
  int mySqlEscapes = 0;
  int sqlServerEscapes = 0;
  for (int code = 0; code < 256; ++code) {
    const std::string c(1, static_cast<char>(code));
    EXPECT_EQ((*EscapeTableHex)[code].size(), 4u) << code;
    EXPECT_EQ(DecodeAnsi((*EscapeTableHex)[code]), c) << code;
    if ((*EscapeTableMySQL)[code] != c) ++mySqlEscapes;
    if ((*EscapeTableSQLServer)[code] != c) ++sqlServerEscapes;
  }
  EXPECT_EQ(mySqlEscapes, 9);
  EXPECT_EQ(sqlServerEscapes, 1);

  cvodbc32_Finalize();
  EXPECT_FALSE(EscapeTableHex || EscapeTableMySQL || EscapeTableSQLServer) << "kept after the exit";
}

}  // namespace
}  // namespace quarnel::test
