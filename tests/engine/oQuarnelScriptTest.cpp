// The script texts as the engine reads and rewrites them, without a database:
// members in UTF-8, edition inserts without a column list, inserts that give
// the code table its keys, and archives that cannot be read.

#include <gtest/gtest.h>

#include "EngineTestSupport.h"

namespace quarnel::enginetest {
namespace {

TEST(ScriptText, Utf8IsTextWithMultiByteSequencesThatAreWellFormed) {
  struct Case {
    std::string text;
    bool utf8;
  } cases[] = {
      {"", false},
      {"insert into codes values (1, 'A00');", false},  // ASCII alone needs nothing
      {"vaskul\xC3\xA4ren Gef\xC3\xA4\xC3\x9F", true},  // a-umlaut, sharp s
      {"\xE2\x82\xAC 5", true},                         // euro sign
      {"vaskul\xE4ren", false},                         // Windows-1252
      {"Stra\xDF"
       "e \xC3\xA4",
       false},                      // mixed
      {"\xC3", false},              // cut sequence
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // beyond U+10FFFF
      {"\xF0\x9F\x98\x80", true},   // well-formed (not in Windows-1252)
  };
  for (const Case& c : cases) EXPECT_EQ(IsUtf8Text(c.text), c.utf8) << c.text;
}

TEST(ScriptText, EditionInsertsWithoutColumnListNameTheColumnsTheyFill) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"insert into version values (13, 'ICD 10 2007', 1);",
       "insert into version (nr, Name, fKatalog) values (13, 'ICD 10 2007', 1);"},
      {"INSERT INTO kversion VALUES(14,'OP 301 2007',2);",
       "INSERT INTO kversion (nr, Name, fKatalog) VALUES(14,'OP 301 2007',2);"},
      {"insert into `version` values (13, 'a, (b)', 1);",
       "insert into `version` (nr, Name, fKatalog) values (13, 'a, (b)', 1);"},
      {"insert into version values (13, 'it''s, 2007', 1);",
       "insert into version (nr, Name, fKatalog) values (13, 'it''s, 2007', 1);"},
      {"insert into version values (13, 'x');", "insert into version (nr, Name) values (13, 'x');"},
      // Every column given, or a column list: unchanged.
      {"insert into version values (13, 'x', 1, 2007);", "insert into version values (13, 'x', 1, 2007);"},
      {"insert into version (nr, fKatalog, name, jahr) values (15, 1, 'ICD 10 2009', 2009);",
       "insert into version (nr, fKatalog, name, jahr) values (15, 1, 'ICD 10 2009', 2009);"},
      {"insert into codes values (1, 'A00', 'x');", "insert into codes values (1, 'A00', 'x');"},
      {"insert into versions values (1, 'x', 1);", "insert into versions values (1, 'x', 1);"},
      {"insert into version values (13, 'open", "insert into version values (13, 'open"},
  };
  for (const Case& c : cases) EXPECT_EQ(NameEditionColumns(c.in), c.out) << c.in;
}

TEST(ScriptText, InsertsIntoCodesGiveTheKeyOrLeaveItToTheDatabase) {
  struct Case {
    std::string statement;
    TCodesKey key;
  } cases[] = {
      {"insert into codes values (17, 'A00', 'x', '', 15, 15);", TCodesKey::Given},
      {"INSERT INTO Codes (NR, code) values (3, 'A00');", TCodesKey::Given},
      {"insert into codes (code, name, nr) values ('A00', 'x', 3);", TCodesKey::Given},
      {"insert into codes (code, name, bemerkung, fversion, fversionbis) values ('nr', 'x', '', 17, 17);",
       TCodesKey::Generated},
      {"  insert into codes(code) values ('A00');", TCodesKey::Generated},
      {"update codes set fversionbis = 17 where nr = 3;", TCodesKey::None},
      {"insert into codes_old values (1);", TCodesKey::None},
      {"insert into version values (13, 'x', 1);", TCodesKey::None},
  };
  for (const Case& c : cases) EXPECT_EQ(CodesInsertKey(c.statement), c.key) << c.statement;
}

// What the engine sends for a script line: the edition table's name for the
// engine and the columns an old edition insert fills.
TEST(ScriptText, TheEngineSendsEditionInsertsWithTheirColumns) {
  ProgramFolderScope folder;
  TQuarnel q;
  EXPECT_EQ(q.getInsert("insert into version values (13, 'ICD 10 2007', 1);"),
            "insert into version (nr, Name, fKatalog) values (13, 'ICD 10 2007', 1);");
  EXPECT_EQ(q.getInsert("update codes set fversionbis = 13 where nr = 7;"),
            "update codes set fversionbis = 13 where nr = 7;");
}

TEST(ScriptArchive, AMemberInUtf8IsReadAsWindows1252) {
  ProgramFolderScope folder;
  InjectedArchive archive(
      {{"update_2009.sql", "insert into codes values (1, 'vaskul\xC3\xA4ren');\r\n\r\n"},
       {"update_2010.sql", "insert into codes values (2, 'vaskul\xE4ren');\r\n"},
       {"update_2011.sql", "insert into codes values (3, '\xE2\x82\xAC \xC5\x91');\r\n"}});
  TScriptArchive a;
  TScriptText text;
  a.extract(a.find("update_2009.sql"), text);
  ASSERT_EQ(text.lines.size(), 2u);
  EXPECT_EQ(text.lines[0], "insert into codes values (1, 'vaskul\xE4ren');");
  EXPECT_EQ(text.lines[1], "");
  a.extract(a.find("update_2010.sql"), text);
  EXPECT_EQ(text.lines[0], "insert into codes values (2, 'vaskul\xE4ren');");
  // The line counts are those of the member as stored.
  EXPECT_EQ(CountScriptLines(a.text(a.find("update_2009.sql"))), 2);
  // A character Windows-1252 cannot hold is never replaced by a guess.
  try {
    a.extract(a.find("update_2011.sql"), text);
    FAIL() << "read a character Windows-1252 cannot hold";
  } catch (const EScriptArchive& e) {
    EXPECT_EQ(e.member(), "update_2011.sql");
  }
}

// An archive or member that cannot be read is a damaged installation: it is
// raised as the ZIP reader's error (which the window shows as one), naming the
// member, and the engine's message for it asks to install the program again.
TEST(ScriptArchive, AnArchiveThatCannotBeReadAsksToInstallTheProgramAgain) {
  ProgramFolderScope folder;
  SetResourceOverride(kScriptArchiveResource, "this is no zip archive");
  try {
    TScriptArchive a;
    FAIL() << "opened a damaged archive";
  } catch (const EScriptArchive& e) {
    EXPECT_EQ(e.member(), "");
  }
  // The year list, read when the window opens, raises the same.
  TQuarnel q;
  EXPECT_THROW(q.initYearList(), ZipError);
  EXPECT_EQ(q.getMessage(cuErrorFile, "")
                .rfind("Das im Programm eingebaute Katalog-Archiv kann nicht gelesen "
                       "werden.\r\nBitte installieren Sie das Programm neu.",
                       0),
            0u);
  ClearResourceOverride(kScriptArchiveResource);

  // A member whose stored data is damaged fails its check when read.
  // Text that hardly compresses, so that its stored data is most of the member.
  std::string line;
  for (uint32_t x = 1; line.size() < 5000; x = x * 1103515245u + 12345u)
    line += static_cast<char>('a' + (x >> 16) % 26);
  ZipWriter w;
  w.add("sql/update_2020.sql", line + "\r\n");
  std::string zip = w.finish();
  const size_t from = zip.find("sql/update_2020.sql");
  const size_t to = zip.find(std::string("PK\x01\x02", 4), from);
  ASSERT_NE(to, std::string::npos);
  zip[(from + to) / 2] = static_cast<char>(zip[(from + to) / 2] ^ 0x55);
  SetResourceOverride(kScriptArchiveResource, zip);
  TScriptArchive a;
  TScriptText text;
  try {
    a.extract(a.find("update_2020.sql"), text);
    FAIL() << "read a damaged member";
  } catch (const ZipError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("update_2020.sql: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(q.getMessage(cuErrorFile, "update_2020.sql")
                .rfind("Die Datei \"update_2020.sql\" im eingebauten Katalog-Archiv des Programms fehlt oder "
                       "kann nicht gelesen werden.\r\nBitte installieren Sie das Programm neu.",
                       0),
            0u);
  ClearResourceOverride(kScriptArchiveResource);
}

}  // namespace
}  // namespace quarnel::enginetest
