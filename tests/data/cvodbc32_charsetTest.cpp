// The character set of every connection: the program declares Windows-1252
// itself, whatever the data source says, so that its texts reach the server as
// the characters they are and come back byte for byte.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "ScriptedAnswerer.h"
#include "TestDatabase.h"
#include "cvodbc32_TestFixture.h"
#include "cvodbc32_cursor.h"

namespace quarnel::test {
namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  char h[3];
  for (unsigned char b : bytes) {
    std::snprintf(h, sizeof h, "%02X", b);
    out += h;
  }
  return out;
}

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

class OdbcCharacterSet : public OdbcServerTest {};

// Every character of Windows-1252 from 0x80 on, in a text with quotes and
// semicolons, goes in through statements (several in one text on MariaDB's
// data source for blocks) and comes back byte for byte; the server holds the
// characters themselves. Also when the data source names another character set.
TEST_P(OdbcCharacterSet, EveryCharacterReachesTheServerAsItselfWhateverTheDataSourceSays) {
  // PostgreSQL's WIN1252 has no characters at 0x81, 0x8D, 0x8F, 0x90 and 0x9D;
  // MariaDB's latin1 holds every byte.
  std::string characters;
  for (int c = 0x80; c <= 0xFF; ++c)
    if (!pg() || (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D))
      characters += static_cast<char>(c);
  const std::string quoted = "\xE4'';\xDF\x80";  // "ä';ß€" as a literal's inside
  const std::string stored = "\xE4';\xDF\x80";
  struct Case {
    const char* what;
    std::string attributes;
    bool block;  // the rows go in as one text of several statements
  };
  std::vector<Case> cases = {{"a data source as users write it", "", false}};
  if (pg()) {
    cases.push_back({"a data source that sets UTF8", "ConnSettings=set client_encoding to 'UTF8'", false});
  } else {
    cases.push_back({"a data source that names utf8mb4", "CHARSET=utf8mb4", false});
    cases.push_back({"the data source for blocks", "OPTION=67108864", true});
  }
  ScriptedAnswerer answers;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestDatabase db(GetParam(), k.attributes);
    QUARNEL_REQUIRE_DATABASE(db);
    TODBCConnection c(db.dsn(), db.user(), db.password());
    c.ODBCExec(pg() ? "create table cs (id integer, t varchar(300))"
                    : "create table cs (id integer, t varchar(300)) character set latin1");
    const std::string first = "insert into cs values (1, '" + characters + "')";
    const std::string second = "insert into cs values (2, '" + quoted + "')";
    if (k.block) {
      c.ODBCExec(first + ";\r\n" + second + ";\r\n");
    } else {
      c.ODBCExec(first);
      c.ODBCExec(second);
    }
    EXPECT_EQ(Hex(c.ODBCString("select t from cs where id = 1")), Hex(characters));
    EXPECT_EQ(Hex(c.ODBCString("select t from cs where id = 2")), Hex(stored));
    // Through a cursor too, and compared on the server.
    std::unique_ptr<TODBCNewCursor> cursor(
        c.CreateNewCursor("select count(*) as n from cs where t = '" + quoted + "'"));
    EXPECT_EQ(cursor->IntVal("n"), 1);
    cursor.reset();
    // What the server holds, read by its own client in Windows-1252.
    std::string held =
        Trimmed(db.clientExec(pg() ? "select encode(convert_to(t, 'WIN1252'), 'hex') from cs order by id;"
                                   : "select hex(t) from cs order by id;"));
    for (char& h : held) h = static_cast<char>(std::toupper(static_cast<unsigned char>(h)));
    EXPECT_NE(held.find(Hex(characters)), std::string::npos) << "the server holds other characters: " << held;
  }
  EXPECT_TRUE(answers.seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, OdbcCharacterSet,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

}  // namespace
}  // namespace quarnel::test
