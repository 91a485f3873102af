#pragma once
// The SQL texts of the catalogue archive and of the test baselines: one statement
// per line, CR LF line ends, Windows-1252 (the 2009 script: UTF-8 texts).
//
// Script layout of a year: the two edition rows, "commit;", the validity
// extensions, the new rows, "commit;". The 2008 script commits after every 100
// statements and has no final line break; the 2009 script commits between its
// extensions and its new rows and ends with an empty line.

#include <string>
#include <string_view>
#include <vector>

#include "CatalogModel.h"

namespace quarnel::gencatalog {

struct MemberFacts {
  std::string name;  // file name inside the archive's folder
  int lines;
  int commitLines;
};

// The members in archive order, with the line counts they must have.
const std::vector<MemberFacts>& ArchiveFacts();
inline constexpr const char* kArchiveFolder = "sql/";
// The year whose script exists in a second, draft version, and how many new
// rows the draft lacks.
inline constexpr int kDraftYear = 2021;

// The number of codes (extended plus inserted) that the update script of
// `year` carries when it has `lines` lines.
int CodesForScriptLines(int year, int lines);

struct Member {
  std::string name;
  std::string bytes;
};

std::vector<Member> WriteArchiveMembers(const CatalogModel& model);
// The edition and code rows of a database complete up to `year` (a snapshot
// year of the model), in the forms of the full data set.
std::string WriteBaselineVersion(const CatalogModel& model, int year);
std::string WriteBaselineCodes(const CatalogModel& model, int year);
// The two indexes of `codes` that the program creates when they are missing.
std::string BaselineIndexes();

struct LineStats {
  int lines = 0;
  int commitLines = 0;  // lines reading exactly "commit;"
  int emptyLines = 0;
  bool finalBreak = false;
  bool lastLineEmpty = false;
};
// Splits at CR LF, CR or LF; a final line break starts no further line.
LineStats CountLines(std::string_view text);

// The first fault of a generated member against its facts and the text rules,
// or an empty text.
std::string CheckMember(const Member& member, const MemberFacts& facts);

}  // namespace quarnel::gencatalog
