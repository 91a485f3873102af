#pragma once
// The catalogue scripts as the engine reads them: the built-in archive "SQL_UPD"
// (one update script per year and the full data set of the newest year), the
// split of a member's text into lines, and the few tests the engine makes on a
// line. Texts are Windows-1252 bytes and pass through unchanged.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ZipArchive.h"

namespace quarnel {

// The text of one archive member and its lines. The lines are views into `text`
// and stay valid while `text` is not changed; the line breaks are not part of
// them. A member read from the archive holds Windows-1252 text (see
// TScriptArchive::extract).
struct TScriptText {
  std::string text;
  std::vector<std::string_view> lines;

  // Splits `text` into `lines` (see SplitScriptLines).
  void split();
  void clear();
};

// Splits at CR LF, CR or LF. A final line break does not start a further line;
// empty lines count as lines; an empty text has no lines. `lines` is replaced.
void SplitScriptLines(std::string_view text, std::vector<std::string_view>& lines);

// The number of lines SplitScriptLines would give, without building them.
int64_t CountScriptLines(std::string_view text);

// A commit line is a line whose text, without leading and trailing blanks and
// TABs, is "commit;" or "commit" in any letter case. Any other line is a
// statement, also one that merely mentions the word.
bool IsCommitLine(std::string_view line);

// True when `text` is well-formed UTF-8 holding at least one multi-byte
// sequence. Windows-1252 text with letters beyond ASCII practically never is:
// such a letter followed by ASCII is no UTF-8 sequence.
bool IsUtf8Text(std::string_view text);

// How a statement inserts into the table `codes`: not at all, with the key `nr`
// given (a column list that names it, or no column list), or with the key left
// to the database's numbering.
enum class TCodesKey { None, Given, Generated };
TCodesKey CodesInsertKey(std::string_view statement);

// The statement for an insert into the edition table that has no column list
// and fewer values than the table's four columns (nr, Name, fKatalog, jahr):
// the columns it fills are named, so the engine takes the values in that order
// and leaves the others empty. Any other text is returned unchanged.
std::string NameEditionColumns(std::string_view statement);

// The message for a member of the built-in archive that is missing or cannot be
// read (Windows-1252), or, with an empty name, for an archive that cannot be
// opened: it asks the user to install the program again.
std::string ScriptArchiveErrorText(const std::string& member);

// The built-in archive, or one of its members, cannot be read: a damaged
// archive (a CRC error), or UTF-8 text holding a character Windows-1252 cannot
// hold. Being a ZipError, the window shows it as a damaged installation;
// member() names the member (empty for the archive itself), what() the member
// and the cause.
class EScriptArchive : public ZipError {
 public:
  EScriptArchive(const std::string& member, const std::string& cause)
      : ZipError(member.empty() ? cause : member + ": " + cause), member_(member) {}
  const std::string& member() const { return member_; }

 private:
  std::string member_;
};

// Position (0-based) of the first occurrence of `lowerNeedle` in `hay`,
// comparing ASCII letters without regard to case; `lowerNeedle` must be written
// in lower case. std::string_view::npos when absent.
size_t FindNoCase(std::string_view hay, std::string_view lowerNeedle);

// The archive "SQL_UPD": opened from the resource registry, read by member index
// in archive order. Member names are addressed without their folder and compared
// without regard to ASCII letter case.
class TScriptArchive {
 public:
  // Opens the resource. A missing resource or a damaged archive raises
  // EScriptArchive.
  TScriptArchive();
  ~TScriptArchive();
  TScriptArchive(TScriptArchive&&) noexcept;
  TScriptArchive& operator=(TScriptArchive&&) noexcept;
  TScriptArchive(const TScriptArchive&) = delete;
  TScriptArchive& operator=(const TScriptArchive&) = delete;

  int count() const;
  // The member's file name without its folder (empty for a folder entry).
  const std::string& fileName(int index) const;
  // The index of the first member whose file name equals `name` without regard to
  // ASCII letter case; -1 when there is none.
  int find(std::string_view name) const;
  // Extracts the member whole into `out.text` and splits it. A member written
  // in UTF-8 (IsUtf8Text) is converted to Windows-1252, the text of the
  // database and of every other member. Raises EScriptArchive when the member
  // cannot be read or holds a character Windows-1252 cannot hold.
  void extract(int index, TScriptText& out) const;
  // The member's bytes as stored. Raises EScriptArchive when the member cannot
  // be read.
  std::string text(int index) const;
  // The resource bytes, which identify the archive (the same bytes stay at the
  // same place for the life of the process).
  std::string_view bytes() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The name of the built-in script archive in the resource registry.
inline constexpr const char* kScriptArchiveResource = "SQL_UPD";

}  // namespace quarnel
