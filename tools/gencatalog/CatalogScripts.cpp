/*
 * Produces the SQL texts of the catalogue archive and of the test baselines from a CatalogModel,
 * and checks them. ScriptLines builds one year's update script from the model's year changes, and
 * Join turns the lines into CR LF text. WriteArchiveMembers walks ArchiveFacts in order and picks
 * a builder for each member by its name prefix. CountLines and CheckMember then compare each
 * produced member with its expected line and commit counts, and with the byte rules of the texts.
 */
#include "CatalogScripts.h"

#include <stdexcept>

#include "CatalogText.h"

namespace quarnel::gencatalog {
namespace {

// Every line break is these two bytes, which is why Join reserves two extra bytes per line.
constexpr const char* kEol = "\r\n";

// Doubles each single quote inside the value, so a'b becomes 'a''b'. No other character is
// escaped.
std::string Quote(std::string_view s) {
  std::string out = "'";
  for (char c : s) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

std::string Num(int v) { return std::to_string(v); }

// Writes the values in the order nr, name, kind with no column list, so they land in the table's
// own column order; ScriptLines uses this form only for years up to 2008.
std::string EditionInsertWithoutColumns(const Edition& e) {
  return "insert into version values (" + Num(e.nr) + ", " + Quote(e.name) + ", " + Num(e.kind) + ");";
}

// Used for the edition rows from 2009 on; it puts kind before name, unlike FullEdition, so the
// texts differ even for the same edition.
std::string EditionInsert(const Edition& e) {
  return "insert into version (nr, fKatalog, name, jahr) values (" + Num(e.nr) + ", " + Num(e.kind) + ", " +
         Quote(e.name) + ", " + Num(e.year) + ");";
}

std::string FullEdition(const Edition& e) {
  return "insert into version (nr, name, fkatalog, jahr) values (" + Num(e.nr) + ", " + Quote(e.name) + ", " +
         Num(e.kind) + ", " + Num(e.year) + ");";
}

// The end edition is passed in rather than read from the row, so the baselines can write a
// snapshot's value instead of the row's final fVersionBis.
std::string FullCode(const CodeRow& r, int fVersionBis) {
  return "insert into codes (code, name, fversion, fversionbis) values (" + Quote(r.code) + ", " +
         Quote(r.name) + ", " + Num(r.fVersion) + ", " + Num(fVersionBis) + ");";
}

// Addresses the row by its key nr; ScriptLines uses this form up to 2010.
std::string ExtendByKey(const CodeRow& r, int edition) {
  return "update codes set fversionbis = " + Num(edition) + " where nr = " + Num(r.nr) + ";";
}

// Addresses rows by code and by their current end edition, taken as two below the new one:
// extending to edition 30 updates only rows whose fVersionBis is 28.
std::string ExtendByCode(const CodeRow& r, int edition) {
  return "update codes set fVersionBis = " + Num(edition) + " where code = " + Quote(r.code) +
         " and fVersionBis = " + Num(edition - 2) + ";";
}

// Leaves out bemerkung and fversionbis; this is the form for 2008 and earlier.
std::string InsertShort(const CodeRow& r) {
  return "insert into codes (code, name, fversion) values (" + Quote(r.code) + ", " + Quote(r.name) + ", " +
         Num(r.fVersion) + ");";
}

// The 2009 script was written as UTF-8: its texts are the UTF-8 form of what
// the tables hold.
std::string InsertEveryColumn(const CodeRow& r) {
  // Positional insert of all six columns with fVersion written twice. Name and remark are
  // converted to UTF-8, but the code is not, and Utf8FromCp1252 throws on any byte from 0x80 to
  // 0x9F.
  return "insert into codes values (" + Num(r.nr) + ", " + Quote(r.code) + ", " +
         Quote(Utf8FromCp1252(r.name)) + ", " + Quote(Utf8FromCp1252(r.remark)) + ", " + Num(r.fVersion) +
         ", " + Num(r.fVersion) + ");";
}

// A new row starts out valid from its own edition up to that same edition; later years widen it
// through the extend statements.
std::string Insert(const CodeRow& r) {
  return "insert into codes (code, name, bemerkung, fversion, fversionbis) values (" + Quote(r.code) + ", " +
         Quote(r.name) + ", " + Quote(r.remark) + ", " + Num(r.fVersion) + ", " + Num(r.fVersion) + ");";
}

// With finalBreak false the last line gets no CR LF: {"a","b"} gives "a\r\nb", and with true it
// gives "a\r\nb\r\n". An empty vector gives an empty text.
std::string Join(const std::vector<std::string>& lines, bool finalBreak) {
  size_t size = 0;
  for (const std::string& l : lines) size += l.size() + 2;
  std::string out;
  out.reserve(size);
  for (size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || finalBreak) out += kEol;
  }
  return out;
}

// The lines of one year's script; `leaveOut` drops new rows (the draft version).
std::vector<std::string> ScriptLines(const CatalogModel& model, int year, const std::vector<int>& leaveOut) {
  // leaveOut must list its rows in the same order they have in c.inserted, because the loop below
  // matches it with a single moving cursor.
  const YearChanges& c = model.changes(year);
  const auto& rows = model.rows();
  const Edition& diagnoses = model.edition(DiagnosisEdition(year));
  const Edition& procedures = model.edition(ProcedureEdition(year));
  std::vector<std::string> head, extend, insert;
  // Years up to 2008 use the edition insert without a column list.
  if (year <= 2008) {
    head = {EditionInsertWithoutColumns(diagnoses), EditionInsertWithoutColumns(procedures)};
  } else {
    head = {EditionInsert(diagnoses), EditionInsert(procedures)};
  }
  for (int idx : c.extended) {
    const CodeRow& r = rows[idx];
    int edition = EditionOf(r.kind, year);
    // Up to 2010 an extension is matched by row key, and from 2011 on by code and previous end
    // edition.
    extend.push_back(year <= 2010 ? ExtendByKey(r, edition) : ExtendByCode(r, edition));
  }
  size_t skip = 0;
  for (int idx : c.inserted) {
    // With inserted {3, 7, 9, 12} and leaveOut {7, 12}, only rows 3 and 9 are written and skip
    // ends at 2. A leaveOut entry that is out of order or missing leaves skip short and triggers
    // the throw below.
    if (skip < leaveOut.size() && leaveOut[skip] == idx) {
      ++skip;
      continue;
    }
    const CodeRow& r = rows[idx];
    insert.push_back(year <= 2008 ? InsertShort(r) : year == 2009 ? InsertEveryColumn(r) : Insert(r));
  }
  if (skip != leaveOut.size()) throw std::logic_error("draft rows not found in insertion order");

  std::vector<std::string> lines = head;
  lines.push_back("commit;");
  // 2008 mixes extensions and inserts and commits after every hundredth statement and after the
  // last one. With 250 statements the commits follow statements 100, 200 and 250.
  if (year == 2008) {
    std::vector<std::string> body = extend;
    body.insert(body.end(), insert.begin(), insert.end());
    for (size_t i = 0; i < body.size(); ++i) {
      lines.push_back(body[i]);
      if ((i + 1) % 100 == 0 || i + 1 == body.size()) lines.push_back("commit;");
    }
  } else if (year == 2009) {
    lines.insert(lines.end(), extend.begin(), extend.end());
    lines.push_back("commit;");
    lines.insert(lines.end(), insert.begin(), insert.end());
    lines.push_back("commit;");
    // This empty entry makes Join end the 2009 text with an empty line, i.e. "commit;\r\n\r\n".
    lines.push_back("");
  } else {
    lines.insert(lines.end(), extend.begin(), extend.end());
    lines.insert(lines.end(), insert.begin(), insert.end());
    lines.push_back("commit;");
  }
  return lines;
}

// Looks for "commit" at every offset without regard to case; the +32 lowercases only ASCII A–Z.
bool ContainsCommit(std::string_view line) {
  static const std::string_view kWord = "commit";
  if (line.size() < kWord.size()) return false;
  for (size_t i = 0; i + kWord.size() <= line.size(); ++i) {
    size_t k = 0;
    while (k < kWord.size()) {
      char c = line[i + k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != kWord[k]) break;
      ++k;
    }
    if (k == kWord.size()) return true;
  }
  return false;
}

}  // namespace

// Each entry gives a member's name, its total line count and its count of exact "commit;" lines.
// update_2021.001.sql is the draft version of the 2021 script.
const std::vector<MemberFacts>& ArchiveFacts() {
  static const std::vector<MemberFacts> facts = {
      {"update_2007.sql", 42783, 2}, {"update_2008.sql", 44087, 438}, {"update_2009.sql", 37143, 3},
      {"update_2010.sql", 46045, 2}, {"update_2011.sql", 46637, 2},   {"update_2012.sql", 47208, 2},
      {"update_2013.sql", 47549, 2}, {"update_2014.sql", 48183, 2},   {"update_2015.sql", 48661, 2},
      {"update_2016.sql", 49337, 2}, {"update_2017.sql", 50175, 2},   {"update_2018.sql", 50857, 2},
      {"update_2019.sql", 51772, 2}, {"update_2020.sql", 52195, 2},   {"update_2021.001.sql", 52964, 2},
      {"update_2021.sql", 52989, 2}, {"update_2022.sql", 53821, 2},   {"update_2023.sql", 54167, 2},
      {"update_2024.sql", 54697, 2}, {"new_version_2024.sql", 48, 0}, {"new_codes_2024.sql", 102209, 0},
  };
  return facts;
}

// Inverts the 2008 layout, where s statements take 3 + s + ceil(s/100) lines. For 108 lines, s =
// 104, because 104 + 2 = 105. 2009 spends 6 lines on two edition rows, three commits and the empty
// last line, and the other years spend 4.
int CodesForScriptLines(int year, int lines) {
  if (year == 2008) {
    // Two edition rows and a commit, then S statements with a commit after every 100.
    for (int s = 0; s < lines; ++s)
      if (s + (s + 99) / 100 == lines - 3) return s;
    throw std::invalid_argument("no 2008 layout has that many lines");
  }
  if (year == 2009) return lines - 6;
  return lines - 4;
}

std::vector<Member> WriteArchiveMembers(const CatalogModel& model) {
  std::vector<Member> out;
  for (const MemberFacts& f : ArchiveFacts()) {
    Member m;
    m.name = f.name;
    // A prefix test: rfind starting at position 0 can only match there.
    if (f.name.rfind("update_", 0) == 0) {
      int year = std::stoi(f.name.substr(7, 4));
      // A name is a draft when the four characters after the year are not ".sql", as with the
      // ".001" of update_2021.001.sql.
      bool draft = f.name.size() > 15 && f.name.compare(11, 4, ".sql") != 0;
      std::vector<int> leaveOut = draft ? model.changes(year).draftLeftOut : std::vector<int>{};
      // Only the 2008 script is written without a final line break.
      m.bytes = Join(ScriptLines(model, year, leaveOut), year != 2008);
    } else if (f.name.rfind("new_version_", 0) == 0) {
      std::vector<std::string> lines;
      for (const Edition& e : model.editions()) lines.push_back(FullEdition(e));
      m.bytes = Join(lines, true);
    } else {
      std::vector<std::string> lines;
      for (const CodeRow& r : model.rows()) lines.push_back(FullCode(r, r.fVersionBis));
      m.bytes = Join(lines, true);
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::string WriteBaselineVersion(const CatalogModel& model, int year) {
  std::vector<std::string> lines;
  for (const Edition& e : model.editionsUpTo(year)) lines.push_back(FullEdition(e));
  return Join(lines, true);
}

std::string WriteBaselineCodes(const CatalogModel& model, int year) {
  const Snapshot& s = model.snapshot(year);
  std::vector<std::string> lines;
  // Takes the model's first rowCount rows and pairs row i with the snapshot's end edition at index
  // i.
  for (int i = 0; i < s.rowCount; ++i) lines.push_back(FullCode(model.rows()[i], s.fVersionBis[i]));
  return Join(lines, true);
}

std::string BaselineIndexes() {
  return Join({"CREATE INDEX Codes_01 ON codes (Code);", "CREATE INDEX Codes_02 ON codes (Code,fVersion);"},
              true);
}

// Treats CR LF as one break and a lone CR or LF as a break as well. An empty text gives zero
// lines.
LineStats CountLines(std::string_view text) {
  LineStats s;
  size_t start = 0;
  auto take = [&](size_t end) {
    std::string_view line = text.substr(start, end - start);
    ++s.lines;
    if (line.empty()) ++s.emptyLines;
    if (line == "commit;") ++s.commitLines;
    s.lastLineEmpty = line.empty();
  };
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      take(i);
      // Skips both bytes of a CR LF so the pair does not open an extra empty line.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  // The text has a final break when the last break consumed the text up to its end. Any remaining
  // tail counts as a last line without one: "a\r\nb" has 2 lines and finalBreak false.
  s.finalBreak = !text.empty() && start == text.size();
  if (start < text.size()) take(text.size());
  return s;
}

// Checks the counts first and then scans the bytes. Forbidden are NUL, backslash and the five
// bytes that Windows-1252 leaves unassigned, and every break must be an exact CR LF pair.
std::string CheckMember(const Member& member, const MemberFacts& facts) {
  const std::string& t = member.bytes;
  LineStats s = CountLines(t);
  if (s.lines != facts.lines) return member.name + ": " + Num(s.lines) + " lines";
  if (s.commitLines != facts.commitLines) return member.name + ": " + Num(s.commitLines) + " commit lines";
  size_t start = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    if (c == 0 || c == '\\' || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
      return member.name + ": forbidden byte at " + Num(static_cast<int>(i));
    if (c == '\r' && (i + 1 >= t.size() || t[i + 1] != '\n')) return member.name + ": lone CR";
    if (c == '\n' && (i == 0 || t[i - 1] != '\r')) return member.name + ": lone LF";
    if (c == '\n' || i + 1 == t.size()) {
      // At an LF the line ends before its CR. At the last byte of a text with no final break, that
      // byte is included.
      std::string_view line(t.data() + start, (c == '\n' ? i - 1 : i + 1) - start);
      // Any other line that contains "commit" in any case fails, so a name containing "Commitment"
      // would be reported.
      if (line != "commit;" && ContainsCommit(line)) return member.name + ": commit inside a statement";
      start = i + 1;
    }
  }
  return {};
}

}  // namespace quarnel::gencatalog
