#pragma once
// The history of the generated catalogues. The diagnosis and the procedure
// catalogue get one edition per year from 2003 to 2024; each year every code of
// the previous edition is kept (its row's validity is extended), changed (its row
// ends, a row with the new text begins), or retired, and new codes are added. The
// postcode, AVB and ZEK lists are fixed editions without a year.
//
// Rows are numbered in the order they were inserted, which is the order the
// full data set lists them, so a table filled from that list, or from the state
// of any year, numbers its rows the same way.

#include <map>
#include <string>
#include <vector>

namespace quarnel::gencatalog {

inline constexpr int kFirstYear = 2003;
inline constexpr int kFirstScriptYear = 2007;
inline constexpr int kLastYear = 2024;
inline constexpr int kTotalCodeRows = 102209;

enum Kind : int { kDiagnoses = 1, kProcedures = 2, kPostcodes = 3, kAvb = 4, kZek = 5 };

// Edition numbers of the two yearly catalogues.
int DiagnosisEdition(int year);
int ProcedureEdition(int year);
int EditionOf(int kind, int year);

struct Edition {
  int nr;
  std::string name;
  int kind;
  int year;  // 1899 for the lists without a year
};

struct CodeRow {
  int nr;
  int kind;
  std::string code;
  std::string name;    // Windows-1252, as the tables hold it
  std::string remark;  // carried only by the scripts from 2009 on
  int fVersion;
  int fVersionBis;  // as the newest edition leaves it
};

// What one year's script does, in statement order.
struct YearChanges {
  int year = 0;
  std::vector<int> extended;      // row indices whose validity reaches the new edition
  std::vector<int> inserted;      // row indices of the new rows, ascending
  std::vector<int> draftLeftOut;  // rows of `inserted` missing from the year's draft script
};

// The database as it stands after a year: the first `rowCount` rows, with the
// validity each row had then.
struct Snapshot {
  int year = 0;
  int rowCount = 0;
  std::vector<int> fVersionBis;
};

class CatalogModel {
 public:
  // `liveCodes` gives, for each script year, the number of diagnosis and
  // procedure codes of that year's editions together. `snapshotYears` are the
  // years whose state is kept.
  static CatalogModel Simulate(const std::map<int, int>& liveCodes, const std::vector<int>& snapshotYears,
                               int draftLeftOutYear, int draftLeftOutCount);

  const std::vector<Edition>& editions() const { return editions_; }
  // The edition rows a database complete up to `year` holds, in number order.
  std::vector<Edition> editionsUpTo(int year) const;
  const Edition& edition(int nr) const;
  const std::vector<CodeRow>& rows() const { return rows_; }
  const YearChanges& changes(int year) const { return changes_.at(year); }
  const Snapshot& snapshot(int year) const { return snapshots_.at(year); }

 private:
  std::vector<Edition> editions_;
  std::vector<CodeRow> rows_;
  std::map<int, YearChanges> changes_;
  std::map<int, Snapshot> snapshots_;
};

}  // namespace quarnel::gencatalog
