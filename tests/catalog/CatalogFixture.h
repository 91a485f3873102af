#pragma once
// Test helpers for the catalogue archive: reading the built-in archive, splitting
// script text into lines as the program does, parsing the few statement forms
// the scripts use, and a small in-memory model of the tables `codes` and
// `version` to run scripts against.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quarnel::test {

struct ArchiveEntry {
  std::string name;
  std::string bytes;
  int method = 0;      // ZIP compression method
  int encryption = 0;  // ZIP encryption method
};

// Every entry of the ZIP archive in `bytes`, in archive order, read with libzip
// from memory. Throws std::runtime_error when the archive or a member is damaged.
std::vector<ArchiveEntry> ReadArchive(std::string_view bytes);
// The built-in resource SQL_UPD, or an empty view.
std::string_view BuiltinCatalogArchive();
// The member `name` ("update_2020.sql") of the built-in archive; throws when missing.
std::string CatalogMember(const std::string& name);

// The member's statements as the catalogue engine sends them (its archive
// reader and its statement rewriting, without a connection): UTF-8 text
// converted to Windows-1252, edition inserts naming the columns they fill. One
// statement per line, CR LF.
std::string SentScript(const std::string& name);

struct SplitText {
  std::vector<std::string_view> lines;
  bool finalBreak = false;
};
// Splits at CR LF, CR or LF; a final line break starts no further line.
SplitText SplitLines(std::string_view text);

// True for the lines the program treats as commit lines ("COMMIT" in any case).
bool IsCommitLine(std::string_view line);

struct SqlValue {
  bool isText = false;
  long long number = 0;
  std::string text;
};

struct Statement {
  enum Kind { Insert, Update } kind = Insert;
  std::string table;                 // lower case
  std::vector<std::string> columns;  // lower case; empty for an insert without column list
  std::vector<SqlValue> values;      // insert values
  std::string setColumn;
  SqlValue setValue;
  std::vector<std::pair<std::string, SqlValue>> where;  // column = value, joined by "and"
};
// Parses one script line of the forms "insert into t [(cols)] values (...);" and
// "update t set c = v where c = v [and c = v];" (one trailing ";"). Answers
// nothing and sets `error` for any other text.
std::optional<Statement> ParseStatement(std::string_view line, std::string* error);

struct CodeRow {
  std::string code, name;
  std::optional<int> fVersion, fVersionBis;
  bool operator==(const CodeRow&) const = default;
};

struct EditionRow {
  std::string name;
  std::optional<int> kind, year;
  bool operator==(const EditionRow&) const = default;
};

// The two catalogue tables, keyed by `nr`. An insert without `nr` numbers the row
// one above the highest key, as the engines' numbering keys do. Like the
// engines, it refuses an insert without a column list whose values do not fill
// every column (codes: nr, code, name, bemerkung, fversion, fversionbis;
// version: nr, name, fkatalog, jahr).
class MemoryCatalog {
 public:
  // Applies one statement; answers an error text (empty on success). An update
  // must change exactly one row.
  std::string apply(const Statement& s);
  // Applies every line of a script as the yearly update does; answers the first
  // error with its 0-based line index.
  std::string run(std::string_view script);

  std::map<int, CodeRow> codes;
  std::map<int, EditionRow> editions;

 private:
  std::unordered_map<std::string, std::vector<int>> byCode_;
};

// The state of a database complete up to `year`, derived from the full data set:
// the editions of the yearly catalogues up to that year and all list editions;
// the code rows that begin in one of them, each valid up to the edition it had
// reached in that year.
MemoryCatalog StateOfYear(const MemoryCatalog& full, int year);

// A readable account of the first differences (empty when equal). With
// `scriptNulls`, a missing validity end or edition year is accepted where the
// 2007/2008 statement forms leave it empty: for a row that ends in the edition it
// began in, and for those years' editions.
std::string CompareCatalogs(const MemoryCatalog& actual, const MemoryCatalog& expected,
                            bool scriptNulls = false, const std::vector<int>& scriptEditions = {});

}  // namespace quarnel::test
