// The catalogue archive as linked into the program: members, order, line
// counts, line ends, encodings and statement forms.

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "CatalogBaselines.h"
#include "CatalogFixture.h"

namespace quarnel::test {
namespace {

using catalog::kCatalogBaselinesGenerated;

// One expected member: its name below sql/, the line count SplitLines yields for it, and how many
// lines equal commit; exactly.
struct Facts {
  const char* name;
  int lines;
  int commitLines;
};

// Kept in archive order after the folder entry, which the first test checks position by position.
const Facts kMembers[] = {
    {"update_2007.sql", 42783, 2}, {"update_2008.sql", 44087, 438}, {"update_2009.sql", 37143, 3},
    {"update_2010.sql", 46045, 2}, {"update_2011.sql", 46637, 2},   {"update_2012.sql", 47208, 2},
    {"update_2013.sql", 47549, 2}, {"update_2014.sql", 48183, 2},   {"update_2015.sql", 48661, 2},
    {"update_2016.sql", 49337, 2}, {"update_2017.sql", 50175, 2},   {"update_2018.sql", 50857, 2},
    {"update_2019.sql", 51772, 2}, {"update_2020.sql", 52195, 2},   {"update_2021.001.sql", 52964, 2},
    {"update_2021.sql", 52989, 2}, {"update_2022.sql", 53821, 2},   {"update_2023.sql", 54167, 2},
    {"update_2024.sql", 54697, 2}, {"new_version_2024.sql", 48, 0}, {"new_codes_2024.sql", 102209, 0},
};

class CatalogArchive : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string_view bytes = BuiltinCatalogArchive();
    ASSERT_FALSE(bytes.empty()) << "the program carries no SQL_UPD resource";
    // Read once for the whole suite; the pointer stays null when the assertion above fails.
    entries_ = new std::vector<ArchiveEntry>(ReadArchive(bytes));
  }
  static void TearDownTestSuite() {
    delete entries_;
    entries_ = nullptr;
  }
  // A missing member adds a non-fatal failure and answers a shared empty string, so the caller
  // goes on with zero lines; otherwise the reference points into entries_ until the suite tears
  // down.
  static const std::string& member(const std::string& name) {
    for (const ArchiveEntry& e : *entries_)
      if (e.name == "sql/" + name) return e.bytes;
    static const std::string none;
    ADD_FAILURE() << "missing member " << name;
    return none;
  }
  // The four digits after the seven-character prefix update_: update_2021.001.sql also gives 2021.
  static int yearOf(const std::string& name) { return std::stoi(name.substr(7, 4)); }
  static std::vector<ArchiveEntry>* entries_;
};
std::vector<ArchiveEntry>* CatalogArchive::entries_ = nullptr;

// Checks lead and continuation bytes only; multiByte reports whether any sequence longer than one
// byte was seen, so ASCII-only text is valid with multiByte false.
bool ValidUtf8(std::string_view s, bool* multiByte) {
  *multiByte = false;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // n is the count of continuation bytes the lead announces, and 9 marks a byte that cannot
    // start a sequence, such as a stray continuation byte.
    size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
    // A sequence whose last byte would lie at or past the end is refused before it is read: a lone
    // 0xC3 as the final byte fails here.
    if (n == 9 || c == 0xC0 || c == 0xC1 || (n && i + n >= s.size())) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    if (n) *multiByte = true;
    i += n + 1;
  }
  return true;
}

TEST_F(CatalogArchive, HoldsOneFolderAndTheMembersInOrderDeflatedWithoutEncryption) {
  // One entry more than the table, because the archive opens with the empty folder entry sql/.
  ASSERT_EQ(entries_->size(), std::size(kMembers) + 1);
  EXPECT_EQ((*entries_)[0].name, "sql/");
  EXPECT_TRUE((*entries_)[0].bytes.empty());
  for (size_t i = 0; i < std::size(kMembers); ++i) {
    const ArchiveEntry& e = (*entries_)[i + 1];
    EXPECT_EQ(e.name, std::string("sql/") + kMembers[i].name) << "position " << i + 1;
    EXPECT_EQ(e.method, ZIP_CM_DEFLATE) << e.name;
    EXPECT_EQ(e.encryption, ZIP_EM_NONE) << e.name;
  }
}

TEST_F(CatalogArchive, LineCountsCommitLinesAndLineEndsMatchTheTable) {
  for (const Facts& f : kMembers) {
    SCOPED_TRACE(f.name);
    const std::string& text = member(f.name);
    SplitText t = SplitLines(text);
    EXPECT_EQ(static_cast<int>(t.lines.size()), f.lines);
    // Any other line that IsCommitLine matches fails, because MemoryCatalog::run skips every such
    // line and would drop the statement.
    int commits = 0, empty = 0;
    for (std::string_view line : t.lines) {
      if (line == "commit;") {
        ++commits;
      } else {
        EXPECT_FALSE(IsCommitLine(line)) << "a statement mentions commit: " << line.substr(0, 120);
      }
      if (line.empty()) ++empty;
    }
    EXPECT_EQ(commits, f.commitLines);
    // Every line break is CR LF.
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\r') {
        ASSERT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "lone CR at " << i;
      }
      if (text[i] == '\n') {
        ASSERT_TRUE(i > 0 && text[i - 1] == '\r') << "lone LF at " << i;
      }
    }
    std::string name = f.name;
    // update_2008.sql ends with commit; and no break; update_2009.sql ends with commit;, one empty
    // line and a final break, the only empty line of any member; all the others end with one
    // break.
    if (name == "update_2008.sql") {
      EXPECT_FALSE(t.finalBreak);
      EXPECT_EQ(t.lines.back(), "commit;");
    } else if (name == "update_2009.sql") {
      EXPECT_TRUE(t.finalBreak);
      EXPECT_TRUE(t.lines.back().empty());
      EXPECT_EQ(t.lines[t.lines.size() - 2], "commit;");
      EXPECT_EQ(empty, 1);
    } else {
      EXPECT_TRUE(t.finalBreak);
      EXPECT_EQ(empty, 0);
    }
  }
}

// The database holds Windows-1252 text: the full data set is written in it,
// also for the rows that the UTF-8 script of 2009 inserts.
TEST_F(CatalogArchive, TextIsWindows1252ExceptTheUtf8ScriptOf2009) {
  for (const Facts& f : kMembers) {
    SCOPED_TRACE(f.name);
    const std::string& text = member(f.name);
    // rfind from position 0 only tests the start of the text.
    EXPECT_NE(text.rfind("\xEF\xBB\xBF", 0), 0u) << "byte order mark";
    // The explicit length 7 keeps the leading zero byte in the set instead of ending the string
    // there.
    size_t bad = text.find_first_of(std::string("\0\\\x81\x8D\x8F\x90\x9D", 7));
    EXPECT_EQ(bad, std::string::npos)
        << "byte " << (bad == std::string::npos ? 0 : int(uint8_t(text[bad]))) << " at " << bad;
    bool multiByte = false;
    bool utf8 = ValidUtf8(text, &multiByte);
    std::string name = f.name;
    if (name == "update_2009.sql") {
      EXPECT_TRUE(utf8 && multiByte) << "the 2009 script holds its letters as UTF-8";
    } else {
      // Guarded because ASCII-only text is valid UTF-8 as well and proves nothing.
      bool nonAscii =
          std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
      if (nonAscii) {
        EXPECT_FALSE(utf8) << "Windows-1252 letters expected";
      }
      // Not one letter in its UTF-8 form ("Ã¤" for an a-umlaut), which would
      // reach the tables as two letters.
      size_t utf8Letters = 0;
      // Counts each C2 or C3 lead followed by a continuation byte, the two-byte UTF-8 forms of
      // code points 0x80 to 0xFF.
      for (size_t i = 0; i + 1 < text.size(); ++i) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const auto next = static_cast<unsigned char>(text[i + 1]);
        if ((lead == 0xC2 || lead == 0xC3) && next >= 0x80 && next <= 0xBF) ++utf8Letters;
      }
      EXPECT_EQ(utf8Letters, 0u);
      // Only for generated baselines: every member but new_version_2024.sql must hold non-ASCII
      // bytes.
      if (kCatalogBaselinesGenerated && name != "new_version_2024.sql") {
        EXPECT_TRUE(nonAscii) << "generated members carry German letters";
      }
    }
  }
}

// The statement forms of each year, the edition numbers, and the column sizes
// of the tables the statements fill.
TEST_F(CatalogArchive, StatementsHaveTheFormsOfTheirYear) {
  // The yearly scripts' version inserts must repeat the names and kinds from the full data set's
  // version script.
  std::map<int, EditionRow> fullEditions;
  MemoryCatalog full;
  ASSERT_EQ(full.run(member("new_version_2024.sql")), "");
  fullEditions = full.editions;
  for (const Facts& f : kMembers) {
    std::string name = f.name;
    if (name.rfind("update_", 0) != 0) continue;
    SCOPED_TRACE(name);
    int year = yearOf(name);
    // For update_2020.sql icd is 2*18+1 = 37 and ops is 38; every insert and update of the script
    // must use one of them.
    int icd = 2 * (year - 2002) + 1, ops = icd + 1;
    SplitText t = SplitLines(member(name));
    // Room for the two version inserts, the commit at index 2 and at least one more line.
    ASSERT_GE(t.lines.size(), 4u);
    // maxRun only grows at a commit line, so statements after the last commit are not counted.
    int sinceCommit = 0, maxRun = 0;
    for (size_t i = 0; i < t.lines.size(); ++i) {
      std::string_view line = t.lines[i];
      if (line == "commit;") {
        maxRun = std::max(maxRun, sinceCommit);
        sinceCommit = 0;
        continue;
      }
      if (line.empty()) continue;
      ++sinceCommit;
      std::string error;
      auto s = ParseStatement(line, &error);
      ASSERT_TRUE(s) << "line " << i << ": " << error;
      // Only the first two lines may insert into version; the case-folded search catches any other
      // spelling on later lines.
      bool editionLine = i < 2;
      std::string lower(line);
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      EXPECT_EQ(lower.find("insert into version") != std::string::npos, editionLine) << "line " << i;
      if (editionLine) {
        ASSERT_EQ(s->table, "version");
        EXPECT_NE(line.find("insert into version"), std::string::npos);
        int nr = static_cast<int>(s->values[0].number);
        EXPECT_EQ(nr, i == 0 ? icd : ops);
        // Up to 2008 there is no column list and the values are number, name and kind; later forms
        // name four columns, with fkatalog 1 then 2 and jahr equal to the script year.
        if (year <= 2008) {
          EXPECT_TRUE(s->columns.empty());
          ASSERT_EQ(s->values.size(), 3u) << "number, name, kind; the year stays empty";
          EXPECT_EQ(s->values[1].text, fullEditions[nr].name);
          EXPECT_EQ(s->values[2].number, fullEditions[nr].kind);
        } else {
          ASSERT_EQ(s->columns, (std::vector<std::string>{"nr", "fkatalog", "name", "jahr"}));
          EXPECT_EQ(s->values[1].number, i == 0 ? 1 : 2);
          EXPECT_EQ(s->values[2].text, fullEditions[nr].name);
          EXPECT_EQ(s->values[3].number, year);
        }
        EXPECT_LE(s->values[year <= 2008 ? 1 : 2].text.size(), 128u);
        continue;
      }
      ASSERT_EQ(s->table, "codes") << "line " << i;
      // Up to 2010 updates pick the row by nr; later by code and the old end, which is two below
      // the new one: set fversionbis = 38 needs where fversionbis = 36.
      if (s->kind == Statement::Update) {
        int edition = static_cast<int>(s->setValue.number);
        EXPECT_TRUE(edition == icd || edition == ops) << "line " << i;
        ASSERT_EQ(s->setColumn, "fversionbis");
        if (year <= 2010) {
          ASSERT_EQ(s->where.size(), 1u) << "line " << i;
          EXPECT_EQ(s->where[0].first, "nr");
        } else {
          ASSERT_EQ(s->where.size(), 2u) << "line " << i;
          EXPECT_EQ(s->where[0].first, "code");
          EXPECT_EQ(s->where[1].first, "fversionbis");
          EXPECT_EQ(s->where[1].second.number, edition - 2) << "the previous edition of the same catalogue";
        }
        continue;
      }
      std::string code, text, remark;
      int from = 0, to = 0;
      // The 2009 form has no column list, so its six values follow kCodeColumns: value 1 is the
      // code, values 4 and 5 the range.
      if (year <= 2008) {
        ASSERT_EQ(s->columns, (std::vector<std::string>{"code", "name", "fversion"})) << "line " << i;
        code = s->values[0].text, text = s->values[1].text, from = to = static_cast<int>(s->values[2].number);
      } else if (year == 2009) {
        ASSERT_TRUE(s->columns.empty()) << "line " << i;
        ASSERT_EQ(s->values.size(), 6u) << "line " << i;
        code = s->values[1].text, text = s->values[2].text, remark = s->values[3].text;
        from = static_cast<int>(s->values[4].number), to = static_cast<int>(s->values[5].number);
      } else {
        ASSERT_EQ(s->columns,
                  (std::vector<std::string>{"code", "name", "bemerkung", "fversion", "fversionbis"}))
            << "line " << i;
        code = s->values[0].text, text = s->values[1].text, remark = s->values[2].text;
        from = static_cast<int>(s->values[3].number), to = static_cast<int>(s->values[4].number);
      }
      EXPECT_TRUE(from == icd || from == ops) << "line " << i;
      // Every inserted row starts and ends in the same edition of the year.
      EXPECT_EQ(from, to) << "line " << i;
      EXPECT_LE(code.size(), 32u);
      EXPECT_LE(text.size(), 1024u);
      EXPECT_LE(remark.size(), 256u);
    }
    EXPECT_EQ(t.lines[2], "commit;");
    if (year == 2008) {
      EXPECT_LE(maxRun, 100) << "the 2008 script commits after every 100 statements at most";
    }
  }
}

TEST_F(CatalogArchive, FullDataSetHoldsEveryEditionAndCodeRow) {
  MemoryCatalog full;
  ASSERT_EQ(full.run(member("new_version_2024.sql")), "");
  ASSERT_EQ(full.run(member("new_codes_2024.sql")), "");
  // Dereferenced unchecked: run above already parsed each line, and these members have no commit
  // or empty lines.
  for (std::string_view line : SplitLines(member("new_version_2024.sql")).lines)
    EXPECT_EQ(ParseStatement(line, nullptr)->columns,
              (std::vector<std::string>{"nr", "name", "fkatalog", "jahr"}));
  for (std::string_view line : SplitLines(member("new_codes_2024.sql")).lines)
    ASSERT_EQ(ParseStatement(line, nullptr)->columns,
              (std::vector<std::string>{"code", "name", "fversion", "fversionbis"}));

  // Editions outside the yearly formula: numbers 1 to 6, 99 and 100.
  std::map<int, EditionRow> expected = {
      {1, {"ICD 10", 1, 2003}},        {2, {"OP 301 2.0", 2, 2003}},
      {3, {"ICD 10 2004", 1, 2004}},   {4, {"OP 301 2004 erweitert", 2, 2004}},
      {5, {"Postleitzahl", 3, 1899}},  {6, {"AVB-Liste", 4, 1899}},
      {99, {"NA ZEK-Liste", 5, 1899}}, {100, {"AVB-Liste 2011", 4, 2011}}};
  // 48 = the eight editions listed plus two per year from 2005 to 2024, numbers 7 to 46.
  EXPECT_EQ(full.editions.size(), 48u);
  for (const auto& [nr, e] : expected) EXPECT_EQ(full.editions[nr], e) << "edition " << nr;
  for (int y = 2005; y <= 2024; ++y) {
    const EditionRow& icd = full.editions[2 * (y - 2002) + 1];
    const EditionRow& ops = full.editions[2 * (y - 2002) + 2];
    EXPECT_EQ(icd.kind, 1);
    EXPECT_EQ(icd.year, y);
    EXPECT_EQ(ops.kind, 2);
    EXPECT_EQ(ops.year, y);
  }

  EXPECT_EQ(full.codes.size(), 102209u);
  // Both ends must be set, be known editions of one kind, and not run backwards.
  for (const auto& [nr, row] : full.codes) {
    ASSERT_TRUE(row.fVersion && row.fVersionBis) << "row " << nr;
    ASSERT_TRUE(full.editions.count(*row.fVersion) && full.editions.count(*row.fVersionBis)) << "row " << nr;
    EXPECT_EQ(full.editions[*row.fVersion].kind, full.editions[*row.fVersionBis].kind) << "row " << nr;
    EXPECT_LE(*row.fVersion, *row.fVersionBis) << "row " << nr;
    EXPECT_LE(row.code.size(), 32u);
    EXPECT_LE(row.name.size(), 1024u);
  }
}

// What the generated sample data promises beyond the table: codes of the real
// shapes, each code in one catalogue only, procedure texts longer than diagnosis
// texts, and the real sizes.
TEST_F(CatalogArchive, GeneratedCataloguesLookLikeTheRealOnes) {
  if (!kCatalogBaselinesGenerated) GTEST_SKIP() << "the archive holds real scripts";
  MemoryCatalog full;
  ASSERT_EQ(full.run(member("new_version_2024.sql")), "");
  ASSERT_EQ(full.run(member("new_codes_2024.sql")), "");
  // Patterns for kinds 1 to 3; codes of other kinds are not matched.
  const std::map<int, std::regex> shapes = {{1, std::regex(R"([A-Z]\d\d(\.\d\d?)?)")},
                                            {2, std::regex(R"(\d-\d\d\d(\.[0-9a-z][0-9a-z]?)?)")},
                                            {3, std::regex(R"(\d{5})")}};
  std::map<std::string, int> kindOfCode;
  // Per kind, the summed name length and the row count for the averages below.
  std::map<int, std::pair<double, int>> nameLength;
  for (const auto& [nr, row] : full.codes) {
    int kind = *full.editions[*row.fVersion].kind;
    // emplace keeps the first kind seen for a code, so a later row of that code in another kind
    // fails the comparison.
    auto [it, fresh] = kindOfCode.emplace(row.code, kind);
    EXPECT_EQ(it->second, kind) << "code " << row.code << " in two catalogues";
    if (shapes.count(kind)) {
      EXPECT_TRUE(std::regex_match(row.code, shapes.at(kind))) << row.code;
    }
    nameLength[kind].first += static_cast<double>(row.name.size());
    nameLength[kind].second += 1;
  }
  auto average = [&](int kind) { return nameLength[kind].first / nameLength[kind].second; };
  EXPECT_GT(average(2), average(1) * 1.5);
  size_t scripts = 0;
  for (const Facts& f : kMembers)
    if (std::string(f.name).rfind("update_", 0) == 0) scripts += member(f.name).size();
  // Byte sizes near 18 million for the full code script and 80 million for all yearly scripts
  // together.
  EXPECT_NEAR(static_cast<double>(member("new_codes_2024.sql").size()), 18e6, 1.5e6);
  EXPECT_NEAR(static_cast<double>(scripts), 80e6, 8e6);
  // Some texts carry apostrophes, written doubled.
  EXPECT_NE(member("new_codes_2024.sql").find("''"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::test
