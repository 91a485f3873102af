/*
 * Reads the built-in ZIP resource, splits script text into lines, parses the two statement forms
 * the scripts use and replays them against an in-memory copy of the codes and version tables.
 * MemoryCatalog::run drives that path line by line: SplitLines, then ParseStatement built on the
 * Tokens class, then apply, which keeps the byCode_ index in step with codes. StateOfYear derives
 * the expected state of one year from a full catalogue by re-inserting its rows through apply.
 * CompareCatalogs reports how two catalogues differ, and SentScript goes through TScriptArchive
 * and TQuarnel::getInsert instead of libzip.
 */
#include "CatalogFixture.h"

#include <zip.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>

#include "ResourceRegistry.h"
#include "oQuarnel.h"
#include "oQuarnelScript.h"

namespace quarnel::test {

// Wraps the bytes without copying or taking ownership (freep 0) and opens them with consistency
// checks; entries are read in index order, folder entries with empty bytes.
std::vector<ArchiveEntry> ReadArchive(std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!src) throw std::runtime_error("cannot wrap the archive bytes");
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error);
  // The failed open did not take over the source, so it is freed here.
  if (!za) {
    zip_source_free(src);
    std::string msg = zip_error_strerror(&error);
    zip_error_fini(&error);
    throw std::runtime_error("not a readable archive: " + msg);
  }
  std::vector<ArchiveEntry> out;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    // Every failure path discards the archive before throwing.
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) {
      zip_discard(za);
      throw std::runtime_error("cannot stat entry " + std::to_string(i));
    }
    ArchiveEntry e;
    e.name = st.name;
    e.method = st.comp_method;
    e.encryption = st.encryption_method;
    zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!f) {
      zip_discard(za);
      throw std::runtime_error("cannot open " + e.name);
    }
    char buf[65536];
    zip_int64_t got;
    while ((got = zip_fread(f, buf, sizeof buf)) > 0) e.bytes.append(buf, static_cast<size_t>(got));
    // got must be 0 to tell the end from a read error; a failing close also marks the member
    // damaged.
    bool ok = got == 0 && zip_fclose(f) == 0;
    if (!ok) {
      zip_discard(za);
      throw std::runtime_error("damaged member " + e.name);
    }
    out.push_back(std::move(e));
  }
  zip_discard(za);
  return out;
}

std::string_view BuiltinCatalogArchive() {
  auto r = FindBuiltinResource("SQL_UPD");
  return r ? *r : std::string_view();
}

// Unpacks the whole archive on every call and moves the bytes out of the temporary list.
std::string CatalogMember(const std::string& name) {
  for (ArchiveEntry& e : ReadArchive(BuiltinCatalogArchive()))
    if (e.name == "sql/" + name) return std::move(e.bytes);
  throw std::runtime_error("archive member missing: " + name);
}

// A negative index means the member is absent; each extracted line passes through getInsert of a
// fresh TQuarnel and gets CR LF, the last line included.
std::string SentScript(const std::string& name) {
  TScriptArchive archive;
  const int index = archive.find(name);
  if (index < 0) throw std::runtime_error("archive member missing: " + name);
  TScriptText text;
  archive.extract(index, text);
  TQuarnel engine;
  std::string out;
  for (std::string_view line : text.lines) {
    out += engine.getInsert(std::string(line));
    out += "\r\n";
  }
  return out;
}

// Lines are views into text, which must outlive them. "a\r\rb" gives a, an empty line and b;
// "a\r\n" gives a with finalBreak true; empty text gives no lines.
SplitText SplitLines(std::string_view text) {
  SplitText out;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out.lines.push_back(text.substr(start, i - start));
      // CR LF is one break; a lone CR or LF ends a line by itself.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      start = i;
    } else {
      ++i;
    }
  }
  out.finalBreak = !text.empty() && start == text.size();
  if (start < text.size()) out.lines.push_back(text.substr(start));
  return out;
}

// ASCII-only upper-casing and a substring search, so any line containing the letters commit in any
// case matches, not only commit;.
bool IsCommitLine(std::string_view line) {
  std::string upper(line);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return upper.find("COMMIT") != std::string::npos;
}

namespace {

std::string Lower(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

// A tokenizer for the statement forms of the scripts; no comments, no quoted
// identifiers, texts in single quotes with doubled apostrophes.
class Tokens {
 public:
  explicit Tokens(std::string_view s) : s_(s) {}

  // Only spaces are blanks; a tab is never skipped.
  void skipBlanks() {
    while (pos_ < s_.size() && s_[pos_] == ' ') ++pos_;
  }
  bool atEnd() {
    skipBlanks();
    return pos_ == s_.size();
  }
  // Reads the whole run of letters, digits and underscores, so into does not match intox; w must
  // be lower case, and a mismatch leaves the position just after the blanks.
  bool word(std::string_view w) {
    skipBlanks();
    size_t p = pos_;
    std::string got;
    while (p < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p])) || s_[p] == '_')) got += s_[p++];
    if (got.empty() || Lower(got) != w) return false;
    pos_ = p;
    return true;
  }
  // A run starting with a digit is refused, so a number is never taken as a name; names come back
  // lower-cased.
  std::optional<std::string> identifier() {
    skipBlanks();
    size_t p = pos_;
    while (p < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[p])) || s_[p] == '_')) ++p;
    if (p == pos_ || std::isdigit(static_cast<unsigned char>(s_[pos_]))) return std::nullopt;
    std::string id = Lower(s_.substr(pos_, p - pos_));
    pos_ = p;
    return id;
  }
  bool punct(char c) {
    skipBlanks();
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  // In quoted text a doubled apostrophe becomes one, and a text without its closing quote answers
  // nothing. Otherwise an optional minus and at least one digit; std::stoll throws
  // std::out_of_range beyond the range of long long.
  std::optional<SqlValue> value() {
    skipBlanks();
    SqlValue v;
    if (pos_ < s_.size() && s_[pos_] == '\'') {
      v.isText = true;
      ++pos_;
      for (;;) {
        if (pos_ >= s_.size()) return std::nullopt;
        char c = s_[pos_++];
        if (c == '\'') {
          if (pos_ < s_.size() && s_[pos_] == '\'') {
            v.text += '\'';
            ++pos_;
            continue;
          }
          return v;
        }
        v.text += c;
      }
    }
    size_t p = pos_;
    if (p < s_.size() && s_[p] == '-') ++p;
    size_t digits = p;
    while (p < s_.size() && std::isdigit(static_cast<unsigned char>(s_[p]))) ++p;
    if (p == digits) return std::nullopt;
    v.number = std::stoll(std::string(s_.substr(pos_, p - pos_)));
    pos_ = p;
    return v;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

}  // namespace

// The one trailing semicolon is cut first, so a second one remains and fails as text after the
// statement; error is only written when non-null, with at most 160 characters of the line.
std::optional<Statement> ParseStatement(std::string_view line, std::string* error) {
  auto fail = [&](const char* what) -> std::optional<Statement> {
    if (error) *error = std::string(what) + ": " + std::string(line.substr(0, 160));
    return std::nullopt;
  };
  if (line.empty() || line.back() != ';') return fail("no closing semicolon");
  Tokens t(line.substr(0, line.size() - 1));
  Statement s;
  if (t.word("insert")) {
    s.kind = Statement::Insert;
    if (!t.word("into")) return fail("expected into");
    auto table = t.identifier();
    if (!table) return fail("expected a table");
    s.table = *table;
    // Without a column list, columns stays empty and apply maps the values positionally.
    if (t.punct('(')) {
      do {
        auto col = t.identifier();
        if (!col) return fail("expected a column");
        s.columns.push_back(*col);
      } while (t.punct(','));
      if (!t.punct(')')) return fail("unclosed column list");
    }
    if (!t.word("values") || !t.punct('(')) return fail("expected values");
    do {
      auto v = t.value();
      if (!v) return fail("expected a value");
      s.values.push_back(*v);
    } while (t.punct(','));
    if (!t.punct(')')) return fail("unclosed value list");
  } else if (t.word("update")) {
    s.kind = Statement::Update;
    auto table = t.identifier();
    if (!table) return fail("expected a table");
    s.table = *table;
    if (!t.word("set")) return fail("expected set");
    auto col = t.identifier();
    if (!col || !t.punct('=')) return fail("expected an assignment");
    s.setColumn = *col;
    auto v = t.value();
    if (!v) return fail("expected a value");
    s.setValue = *v;
    if (!t.word("where")) return fail("expected where");
    // Conditions are name = value pairs joined by the word and.
    do {
      auto c = t.identifier();
      if (!c || !t.punct('=')) return fail("expected a condition");
      auto cv = t.value();
      if (!cv) return fail("expected a value");
      s.where.push_back({*c, *cv});
    } while (t.word("and"));
  } else {
    return fail("unknown statement");
  }
  if (!t.atEnd()) return fail("text after the statement");
  return s;
}

namespace {

// Positional order for an insert without a column list: a six-value codes insert maps value 0 to
// nr, value 1 to code and so on.
const std::vector<std::string> kCodeColumns = {"nr", "code", "name", "bemerkung", "fversion", "fversionbis"};
const std::vector<std::string> kVersionColumns = {"nr", "name", "fkatalog", "jahr"};

}  // namespace

std::string MemoryCatalog::apply(const Statement& s) {
  if (s.kind == Statement::Insert) {
    const auto& all = s.table == "codes" ? kCodeColumns : kVersionColumns;
    if (s.table != "codes" && s.table != "version") return "insert into unknown table " + s.table;
    // Without a column list the values must fill every column; with one, the count must match the
    // list.
    const auto& cols = s.columns.empty() ? all : s.columns;
    if (s.values.size() != cols.size()) return "value count does not match the columns";
    std::map<std::string, SqlValue> v;
    for (size_t i = 0; i < s.values.size(); ++i) {
      if (std::find(all.begin(), all.end(), cols[i]) == all.end()) return "unknown column " + cols[i];
      v[cols[i]] = s.values[i];
    }
    auto number = [&](const char* c) -> std::optional<int> {
      auto it = v.find(c);
      if (it == v.end()) return std::nullopt;
      return static_cast<int>(it->second.number);
    };
    auto text = [&](const char* c) {
      auto it = v.find(c);
      return it == v.end() ? std::string() : it->second.text;
    };
    if (s.table == "codes") {
      // Without nr the row gets one above the highest key, or 1 in an empty table: keys 1, 2 and 7
      // give 8.
      int nr =
          v.count("nr") ? static_cast<int>(v["nr"].number) : (codes.empty() ? 1 : codes.rbegin()->first + 1);
      if (codes.count(nr)) return "duplicate key " + std::to_string(nr) + " in codes";
      CodeRow row{text("code"), text("name"), number("fversion"), number("fversionbis")};
      // byCode_ lists every row number per code, so updates by code find all rows sharing it.
      byCode_[row.code].push_back(nr);
      codes[nr] = row;
    } else {
      auto nr = number("nr");
      if (!nr) return "edition without number";
      if (editions.count(*nr)) return "duplicate edition " + std::to_string(*nr);
      editions[*nr] = EditionRow{text("name"), number("fkatalog"), number("jahr")};
    }
    return {};
  }
  if (s.table != "codes" || s.setColumn != "fversionbis") return "unexpected update of " + s.table;
  std::vector<int> candidates;
  std::optional<std::string> code;
  std::optional<int> nr, bis;
  for (const auto& [col, val] : s.where) {
    if (col == "code")
      code = val.text;
    else if (col == "nr")
      nr = static_cast<int>(val.number);
    else if (col == "fversionbis")
      bis = static_cast<int>(val.number);
    else
      return "unexpected condition on " + col;
  }
  // A given nr picks the one candidate and comes before code; otherwise all rows of the code from
  // the index are candidates, filtered below.
  if (nr) {
    if (codes.count(*nr)) candidates.push_back(*nr);
  } else if (code) {
    auto it = byCode_.find(*code);
    if (it != byCode_.end()) candidates = it->second;
  } else {
    return "update without key or code";
  }
  // Rows change while they are counted, so an error for two or more hits leaves them all changed;
  // zero hits changes nothing.
  int hits = 0;
  for (int k : candidates) {
    CodeRow& row = codes[k];
    if (code && row.code != *code) continue;
    // A row with an empty end never matches a fversionbis condition.
    if (bis && row.fVersionBis != *bis) continue;
    row.fVersionBis = static_cast<int>(s.setValue.number);
    ++hits;
  }
  if (hits != 1) return "update changed " + std::to_string(hits) + " rows";
  return {};
}

// Commit and empty lines are skipped; the first parse or apply error stops the run, reporting the
// 0-based index among the split lines.
std::string MemoryCatalog::run(std::string_view script) {
  SplitText t = SplitLines(script);
  for (size_t i = 0; i < t.lines.size(); ++i) {
    std::string_view line = t.lines[i];
    if (IsCommitLine(line) || line.empty()) continue;
    std::string err;
    auto s = ParseStatement(line, &err);
    if (!s) return "line " + std::to_string(i) + ": " + err;
    err = apply(*s);
    if (!err.empty())
      return "line " + std::to_string(i) + ": " + err + ": " + std::string(line.substr(0, 160));
  }
  return {};
}

// Only kinds 1 and 2 are yearly; other editions, and yearly ones without a year, are always kept.
MemoryCatalog StateOfYear(const MemoryCatalog& full, int year) {
  MemoryCatalog state;
  std::set<int> included;
  std::map<int, int> newestOfKind;  // yearly catalogue kind -> newest edition up to `year`
  for (const auto& [nr, e] : full.editions) {
    bool yearly = e.kind == 1 || e.kind == 2;
    if (yearly && e.year.value_or(0) > year) continue;
    included.insert(nr);
    state.editions[nr] = e;
    if (yearly) newestOfKind[*e.kind] = std::max(newestOfKind[*e.kind], nr);
  }
  Statement insert;
  for (const auto& [nr, row] : full.codes) {
    if (!row.fVersion || !included.count(*row.fVersion)) continue;
    CodeRow r = row;
    auto kind = full.editions.at(*row.fVersion).kind;
    // The end is clamped to the newest kept edition of the row's kind: with 17 the newest of kind
    // 1, a row running 15 to 41 becomes 15 to 17; other kinds keep their end.
    if (newestOfKind.count(kind.value_or(0)) && r.fVersionBis)
      r.fVersionBis = std::min(*r.fVersionBis, newestOfKind[*kind]);
    // Rows go in through apply() so that the code index is built as well.
    insert.kind = Statement::Insert;
    insert.table = "codes";
    insert.columns = {"nr", "code", "name", "fversion", "fversionbis"};
    // One statement is reused for every row, so its values are reset each time; a missing start or
    // end is written as 0.
    insert.values.assign(5, SqlValue{});
    insert.values[0].number = nr;
    insert.values[1] = {true, 0, r.code};
    insert.values[2] = {true, 0, r.name};
    insert.values[3].number = r.fVersion.value_or(0);
    insert.values[4].number = r.fVersionBis.value_or(0);
    state.apply(insert);
  }
  return state;
}

// Counts every difference but writes only the first eight, one per line; an empty answer means
// equal.
std::string CompareCatalogs(const MemoryCatalog& actual, const MemoryCatalog& expected, bool scriptNulls,
                            const std::vector<int>& scriptEditions) {
  std::ostringstream out;
  int shown = 0;
  auto note = [&](const std::string& s) {
    if (shown++ < 8) out << s << "\n";
  };
  // A missing value is excused only with scriptNulls set and the edition listed in scriptEditions.
  auto fromScript = [&](std::optional<int> e) {
    return scriptNulls && e &&
           std::find(scriptEditions.begin(), scriptEditions.end(), *e) != scriptEditions.end();
  };
  if (actual.codes.size() != expected.codes.size())
    note("code rows: " + std::to_string(actual.codes.size()) + " instead of " +
         std::to_string(expected.codes.size()));
  for (const auto& [nr, want] : expected.codes) {
    auto it = actual.codes.find(nr);
    if (it == actual.codes.end()) {
      note("code row " + std::to_string(nr) + " missing (" + want.code + ")");
      continue;
    }
    CodeRow got = it->second;
    // Expected 15..15, got 15 with no end, and 15 in scriptEditions: the end is copied over and
    // the rows compare equal.
    if (!got.fVersionBis && fromScript(want.fVersion) && want.fVersionBis == want.fVersion)
      got.fVersionBis = want.fVersionBis;
    // A name difference only shows as the suffix (name); a missing edition prints as -1.
    if (!(got == want))
      note("code row " + std::to_string(nr) + " differs: " + got.code + " " +
           std::to_string(got.fVersion.value_or(-1)) + ".." + std::to_string(got.fVersionBis.value_or(-1)) +
           " instead of " + want.code + " " + std::to_string(want.fVersion.value_or(-1)) + ".." +
           std::to_string(want.fVersionBis.value_or(-1)) + (got.name == want.name ? "" : " (name)"));
  }
  for (const auto& [nr, row] : actual.codes)
    if (!expected.codes.count(nr)) note("extra code row " + std::to_string(nr) + " (" + row.code + ")");
  if (actual.editions.size() != expected.editions.size())
    note("edition rows: " + std::to_string(actual.editions.size()) + " instead of " +
         std::to_string(expected.editions.size()));
  for (const auto& [nr, want] : expected.editions) {
    auto it = actual.editions.find(nr);
    if (it == actual.editions.end()) {
      note("edition " + std::to_string(nr) + " missing");
      continue;
    }
    EditionRow got = it->second;
    // An edition of a script year may lack its year; all its other fields must match.
    if (!got.year && fromScript(nr)) got.year = want.year;
    if (!(got == want)) note("edition " + std::to_string(nr) + " differs");
  }
  for (const auto& [nr, e] : actual.editions)
    if (!expected.editions.count(nr)) note("extra edition " + std::to_string(nr));
  return out.str();
}

}  // namespace quarnel::test
