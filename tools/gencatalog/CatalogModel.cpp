/*
 * Simulates, from one fixed seed, twenty-two years of a diagnosis and a procedure catalogue and
 * fills CatalogModel with every row ever inserted, each year's changes and chosen snapshots.
 * Simulation first plans, per year and kind, how many codes to retire, change and add so that the
 * live counts meet their targets and the ended rows fill kTotalCodeRows exactly. run then inserts
 * the first year, steps year by year, and adds the yearless lists after 2004. Rows are appended
 * through the pointer rows_, so their 1-based nr is their insertion position; CodeMaker hands out
 * codes from one shared set so no code repeats across catalogues.
 */
#include "CatalogModel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <stdexcept>
#include <unordered_set>

#include "CatalogText.h"
#include "SplitMix64.h"

namespace quarnel::gencatalog {

// Odd numbers from 2005 on: 2005 gives 7, 2024 gives 45; 2003 and 2004 are fixed to 1 and 3,
// leaving 5 and 6 for the postcode and AVB lists.
int DiagnosisEdition(int year) {
  if (year == 2003) return 1;
  if (year == 2004) return 3;
  return 2 * (year - 2002) + 1;
}

// Even partner of DiagnosisEdition: 2003 gives 2, 2004 gives 4, 2005 gives 8, 2024 gives 46.
int ProcedureEdition(int year) {
  if (year == 2003) return 2;
  if (year == 2004) return 4;
  return 2 * (year - 2002) + 2;
}

int EditionOf(int kind, int year) {
  return kind == kDiagnoses ? DiagnosisEdition(year) : ProcedureEdition(year);
}

namespace {

// A fixed seed makes each run draw the same random sequence.
constexpr uint64_t kSeed = 0x51A2C0DE2024ULL;
constexpr int kYearlessList = 1899;
constexpr int kPostcodeEdition = 5, kAvbEdition = 6, kZekEdition = 99, kAvb2011Edition = 100;
constexpr int kPostcodeRows = 8207, kAvbRows = 312, kAvb2011Rows = 341, kZekRows = 158;
// 8207 + 312 + 341 + 158 = 9018 rows of the yearless lists, taken off the total before history is
// planned.
constexpr int kSmallListRows = kPostcodeRows + kAvbRows + kAvb2011Rows + kZekRows;
// Codes of both catalogues together before the first script year.
constexpr std::array<int, 4> kEarlyLiveCodes = {37900, 39400, 40600, 41700};

// Listed in ascending edition number: 1 to 6, then 7 to 46 in pairs per year, then 99 and 100,
// which editionsUpTo relies on for its number order.
std::vector<Edition> AllEditions() {
  std::vector<Edition> e = {{1, "ICD 10", kDiagnoses, 2003},
                            {2, "OP 301 2.0", kProcedures, 2003},
                            {3, "ICD 10 2004", kDiagnoses, 2004},
                            {4, "OP 301 2004 erweitert", kProcedures, 2004},
                            {kPostcodeEdition, "Postleitzahl", kPostcodes, kYearlessList},
                            {kAvbEdition, "AVB-Liste", kAvb, kYearlessList}};
  for (int y = 2005; y <= kLastYear; ++y) {
    e.push_back({DiagnosisEdition(y), "ICD 10 " + std::to_string(y), kDiagnoses, y});
    e.push_back({ProcedureEdition(y), "OP 301 " + std::to_string(y), kProcedures, y});
  }
  e.push_back({kZekEdition, "NA ZEK-Liste", kZek, kYearlessList});
  e.push_back({kAvb2011Edition, "AVB-Liste 2011", kAvb, 2011});
  return e;
}

// Hands out codes of one catalogue that were never used by any catalogue.
class CodeMaker {
 public:
  explicit CodeMaker(std::unordered_set<std::string>& used) : used_(used) {}

  // Retries until the set accepts the code; forms like "A07" (12 %), "A07.3" (58 %) or "A07.31"
  // (30 %); the letter index excludes the string's terminating NUL.
  std::string diagnosis(SplitMix64& rng) {
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTVWXYZ";
    for (;;) {
      char buf[16];
      char letter = kLetters[rng.below(sizeof kLetters - 1)];
      int group = static_cast<int>(rng.below(100));
      double form = rng.fraction();
      if (form < 0.12)
        std::snprintf(buf, sizeof buf, "%c%02d", letter, group);
      else if (form < 0.70)
        std::snprintf(buf, sizeof buf, "%c%02d.%d", letter, group, static_cast<int>(rng.below(10)));
      else
        std::snprintf(buf, sizeof buf, "%c%02d.%d%d", letter, group, static_cast<int>(rng.below(10)),
                      static_cast<int>(rng.below(10)));
      if (used_.insert(buf).second) return buf;
    }
  }

  std::string procedure(SplitMix64& rng) {
    // A chapter is drawn as often as it repeats here, so '5' is the most frequent; chapter 5
    // groups start at 10, e.g. "5-010", extended to "5-010.3" when form ≥ 0.05 and "5-010.3a" when
    // form ≥ 0.40.
    static const char kChapters[] = "1335555555555556888899";
    static const char kLevel1[] = "0123456789abcdefx";
    static const char kLevel2[] = "0123456789abcdefghjkmnx";
    for (;;) {
      char chapter = kChapters[rng.below(sizeof kChapters - 1)];
      int group = chapter == '5' ? rng.between(10, 999) : rng.between(0, 999);
      char buf[16];
      std::snprintf(buf, sizeof buf, "%c-%03d", chapter, group);
      std::string code = buf;
      double form = rng.fraction();
      if (form >= 0.05) {
        code += '.';
        code += kLevel1[rng.below(sizeof kLevel1 - 1)];
        if (form >= 0.40) code += kLevel2[rng.below(sizeof kLevel2 - 1)];
      }
      if (used_.insert(code).second) return code;
    }
  }

  // Fixed list codes must not collide with a code already drawn, nor with each other; a duplicate
  // throws instead of being silently redrawn.
  void reserve(const std::string& code) {
    if (!used_.insert(code).second) throw std::logic_error("code used twice: " + code);
  }

 private:
  std::unordered_set<std::string>& used_;
};

// Splits `total` over `weights` in proportion, whole numbers that add up exactly.
std::vector<int> Apportion(int total, const std::vector<double>& weights) {
  // Floors each share and hands the remaining units to the largest remainders; stable_sort keeps
  // the lower index first on ties. Example: total 10 over {1, 1, 1} gives 3.33 each, floors {3, 3,
  // 3}, and the last unit to index 0: {4, 3, 3}.
  double sum = 0;
  for (double w : weights) sum += w;
  std::vector<int> out(weights.size());
  std::vector<std::pair<double, size_t>> rest;
  int given = 0;
  for (size_t i = 0; i < weights.size(); ++i) {
    double share = total * weights[i] / sum;
    out[i] = static_cast<int>(share);
    given += out[i];
    rest.push_back({share - out[i], i});
  }
  std::stable_sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // The modulo wraps if more units remain than entries, so the sum always reaches `total`.
  for (size_t k = 0; given < total; ++k, ++given) out[rest[k % rest.size()].second] += 1;
  return out;
}

struct KindPlan {
  int retire = 0, change = 0, add = 0;
};

class Simulation {
 public:
  // codes_ is built on used_, which is declared before it and so already constructed; plan runs
  // here, drawing from rng_ before any code is made.
  Simulation(const std::map<int, int>& liveCodes) : rng_(kSeed), codes_(used_) { plan(liveCodes); }

  void run(std::vector<CodeRow>& rows, std::map<int, YearChanges>& changes,
           std::map<int, Snapshot>& snapshots, const std::vector<int>& snapshotYears, int draftYear,
           int draftCount) {
    // rows_ must point at the caller's vector before start, since insertRows appends through it.
    rows_ = &rows;
    start();
    auto keep = [&](int year) {
      if (std::find(snapshotYears.begin(), snapshotYears.end(), year) == snapshotYears.end()) return;
      Snapshot s;
      s.year = year;
      s.rowCount = static_cast<int>(rows.size());
      // Copies the validity values now, because later steps overwrite fVersionBis of rows that
      // stay live.
      for (const CodeRow& r : rows) s.fVersionBis.push_back(r.fVersionBis);
      snapshots[year] = std::move(s);
    };
    keep(kFirstYear);
    for (int year = kFirstYear + 1; year <= kLastYear; ++year) {
      YearChanges c = step(year);
      // The yearly rows of 2004 are inserted before the yearless lists, which fixes where those
      // lists land in row numbering.
      if (year == 2004) addSmallLists();
      if (year == draftYear) {
        std::vector<int> added;
        for (int idx : c.inserted)
          if (isNewCode_.count(idx)) added.push_back(idx);
        if (static_cast<int>(added.size()) < draftCount)
          throw std::logic_error("too few new codes for the draft");
        // Takes the last `draftCount` rows of brand-new codes in insertion order (diagnoses, then
        // procedures, each in code order); changed rows never count.
        c.draftLeftOut.assign(added.end() - draftCount, added.end());
      }
      changes[year] = std::move(c);
      keep(year);
    }
  }

 private:
  void plan(const std::map<int, int>& liveCodes) {
    for (int year = kFirstYear; year <= kLastYear; ++year) {
      // Years before 2007 take their totals from kEarlyLiveCodes indexed from 2003; later years
      // must appear in `liveCodes` or at throws.
      int total = year < kFirstScriptYear ? kEarlyLiveCodes[year - kFirstYear] : liveCodes.at(year);
      // Diagnoses grow by 190 a year around 12650, give or take 40; procedures get the rest of the
      // total.
      int diagnoses = 12650 + 190 * (year - kFirstYear) + rng_.between(-40, 40);
      target_[year] = {diagnoses, total - diagnoses};
    }
    // Every row that ever ended (retired or changed) stays in the table, so the
    // number of endings is what the full data set holds beyond the live codes.
    int endings = kTotalCodeRows - kSmallListRows - target_[kLastYear][0] - target_[kLastYear][1];
    std::vector<double> weights;
    std::vector<int> forced;
    for (int year = kFirstYear + 1; year <= kLastYear; ++year) {
      for (int k = 0; k < 2; ++k) {
        int change = target_[year][k] - target_[year - 1][k];
        // A shrinking catalogue must retire at least as many codes as it loses; these forced
        // endings come off the shared budget first.
        forced.push_back(std::max(0, -change));
        // Weights follow the previous year's size scaled by a random factor from 0.6 to 1.4, so
        // larger catalogues get more of the free endings.
        weights.push_back(target_[year - 1][k] * (0.6 + 0.8 * rng_.fraction()));
      }
    }
    int forcedSum = 0;
    for (int f : forced) forcedSum += f;
    if (endings < forcedSum) throw std::logic_error("the catalogue sizes leave no room for the history");
    std::vector<int> free = Apportion(endings - forcedSum, weights);
    size_t i = 0;
    for (int year = kFirstYear + 1; year <= kLastYear; ++year) {
      for (int k = 0; k < 2; ++k, ++i) {
        KindPlan p;
        // One fifth of the free endings retire, the rest change; e.g. forced 0 and free 103 give
        // retire 20 and change 83. retire + change = forced + free, so the sum over all years
        // equals `endings`.
        p.retire = forced[i] + free[i] / 5;
        p.change = free[i] - free[i] / 5;
        // A change ends one row but begins another with the same code, leaving the live count
        // unchanged, so size = previous − retire + add = target.
        p.add = target_[year][k] - target_[year - 1][k] + p.retire;
        plan_[year][k] = p;
      }
    }
  }

  std::string newCode(int kind) {
    return kind == kDiagnoses ? codes_.diagnosis(rng_) : codes_.procedure(rng_);
  }

  std::string nameFor(int kind, const std::string& code) {
    return kind == kDiagnoses ? text_.diagnosisName(code) : text_.procedureName(code);
  }

  // Appends rows of one year in the given order; answers their indices.
  std::vector<int> insertRows(int year, std::vector<CodeRow> fresh) {
    std::vector<int> out;
    for (CodeRow& r : fresh) {
      // nr is the 1-based position in the full list; the returned indices are 0-based.
      r.nr = static_cast<int>(rows_->size()) + 1;
      r.fVersionBis = r.fVersion;
      // A remark is drawn only from 2009 on, so earlier years consume no random values for it.
      if (year >= 2009) r.remark = text_.remark(rng_);
      out.push_back(r.nr - 1);
      rows_->push_back(std::move(r));
    }
    return out;
  }

  // Generates the first-year codes of each kind, sorts them by code and inserts all diagnoses
  // before all procedures; live_ keeps each kind's indices in code order.
  void start() {
    std::array<std::vector<CodeRow>, 2> fresh;
    for (int k = 0; k < 2; ++k) {
      int kind = k + 1;
      for (int n = 0; n < target_[kFirstYear][k]; ++n) {
        CodeRow r{};
        r.kind = kind;
        r.code = newCode(kind);
        r.name = nameFor(kind, r.code);
        r.fVersion = EditionOf(kind, kFirstYear);
        fresh[k].push_back(std::move(r));
      }
      std::sort(fresh[k].begin(), fresh[k].end(),
                [](const CodeRow& a, const CodeRow& b) { return a.code < b.code; });
    }
    for (int k = 0; k < 2; ++k) live_[k] = insertRows(kFirstYear, std::move(fresh[k]));
  }

  YearChanges step(int year) {
    YearChanges c;
    c.year = year;
    std::array<std::vector<CodeRow>, 2> fresh;
    std::array<std::vector<int>, 2> kept;
    std::array<std::vector<bool>, 2> freshIsNew;
    for (int k = 0; k < 2; ++k) {
      int kind = k + 1;
      const KindPlan& p = plan_[year][k];
      std::vector<size_t> order(live_[k].size());
      for (size_t i = 0; i < order.size(); ++i) order[i] = i;
      rng_.shuffle(order);
      // Shuffled positions decide fates: the first `retire` positions retire, the next `change`
      // change, and every other code is kept.
      std::vector<char> fate(live_[k].size(), 'k');
      for (int i = 0; i < p.retire; ++i) fate[order[i]] = 'r';
      for (int i = p.retire; i < p.retire + p.change; ++i) fate[order[i]] = 'c';
      int edition = EditionOf(kind, year);
      for (size_t i = 0; i < live_[k].size(); ++i) {
        CodeRow& row = (*rows_)[live_[k][i]];
        // Kept rows are extended to the new edition; retired rows are simply left out of live_, so
        // their fVersionBis stays at the last edition they were in.
        if (fate[i] == 'k') {
          row.fVersionBis = edition;
          kept[k].push_back(live_[k][i]);
        } else if (fate[i] == 'c') {
          CodeRow r{};
          r.kind = kind;
          r.code = row.code;
          r.name = text_.changedName(row.name, kind == kProcedures, rng_);
          r.fVersion = edition;
          fresh[k].push_back(std::move(r));
        }
      }
      // Everything at or after this position in fresh[k] is a brand-new code, which freshIsNew
      // records before sorting reorders the rows.
      size_t changed = fresh[k].size();
      for (int n = 0; n < p.add; ++n) {
        CodeRow r{};
        r.kind = kind;
        r.code = newCode(kind);
        r.name = nameFor(kind, r.code);
        r.fVersion = edition;
        fresh[k].push_back(std::move(r));
      }
      freshIsNew[k].assign(fresh[k].size(), false);
      for (size_t i = changed; i < fresh[k].size(); ++i) freshIsNew[k][i] = true;
      // Statement order is code order; keep the new-code marks with their rows.
      std::vector<size_t> idx(fresh[k].size());
      for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
      // Codes in fresh[k] are distinct (changed codes come from distinct live rows, new ones from
      // the shared set), so this order is fully determined.
      std::sort(idx.begin(), idx.end(),
                [&](size_t a, size_t b) { return fresh[k][a].code < fresh[k][b].code; });
      std::vector<CodeRow> sorted;
      std::vector<bool> sortedIsNew;
      for (size_t i : idx) {
        sorted.push_back(std::move(fresh[k][i]));
        sortedIsNew.push_back(freshIsNew[k][i]);
      }
      fresh[k] = std::move(sorted);
      freshIsNew[k] = std::move(sortedIsNew);
      // Extended indices follow live_ order: diagnoses in code order, then procedures.
      c.extended.insert(c.extended.end(), kept[k].begin(), kept[k].end());
    }
    for (int k = 0; k < 2; ++k) {
      std::vector<bool> isNew = freshIsNew[k];
      std::vector<int> added = insertRows(year, std::move(fresh[k]));
      for (size_t i = 0; i < added.size(); ++i)
        if (isNew[i]) isNewCode_.insert(added[i]);
      c.inserted.insert(c.inserted.end(), added.begin(), added.end());
      std::vector<int> next = kept[k];
      next.insert(next.end(), added.begin(), added.end());
      // The next live list merges kept and inserted rows back into code order, which the next
      // year's fates and the snapshot of rows rely on.
      std::sort(next.begin(), next.end(), [&](int a, int b) { return (*rows_)[a].code < (*rows_)[b].code; });
      live_[k] = std::move(next);
      // Throws when the planned counts do not land on the target, e.g. if the plan and the fates
      // ever disagree.
      if (static_cast<int>(live_[k].size()) != target_[year][k])
        throw std::logic_error("catalogue size missed");
    }
    return c;
  }

  void addSmallLists() {
    std::vector<CodeRow> list;
    auto add = [&](int edition, int kind, const std::string& code, const std::string& name) {
      codes_.reserve(code);
      CodeRow r{};
      r.kind = kind;
      r.code = code;
      r.name = name;
      r.fVersion = edition;
      list.push_back(std::move(r));
    };
    int postcode = 1067;
    for (int n = 0; n < kPostcodeRows;) {
      std::string place = text_.placeName(rng_);
      // Roughly 4 % of places get 5 to 40 postcodes, the rest 1 to 3; postcodes start at 01067 and
      // rise by 1 to 20 each.
      int many = rng_.chance(0.04) ? rng_.between(5, 40) : rng_.between(1, 3);
      for (int i = 0; i < many && n < kPostcodeRows; ++i, ++n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%05d", postcode);
        add(kPostcodeEdition, kPostcodes, buf, place);
        postcode += rng_.between(1, 20);
      }
    }
    if (postcode > 99999) throw std::logic_error("postcodes overflow");
    std::vector<std::pair<std::string, std::string>> avb;
    for (int n = 0; n < kAvbRows; ++n) {
      char buf[16];
      // AVB codes run AV0101, AV0104, and so on in steps of 3.
      std::snprintf(buf, sizeof buf, "AV%04d", 101 + n * 3);
      avb.push_back({buf, text_.serviceName(rng_)});
      add(kAvbEdition, kAvb, buf, avb.back().second);
    }
    for (int n = 0; n < kZekRows; ++n) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "ZEK%03d", n + 1);
      add(kZekEdition, kZek, buf, text_.feeName(rng_));
    }
    // The 2011 AVB edition keeps most entries, renames some and adds new ones.
    std::vector<CodeRow> avb2011;
    int taken = 0;
    // Codes kept in 2011 are not passed to reserve, since they were reserved for the first AVB
    // edition and a second call would throw.
    for (const auto& [code, name] : avb) {
      if (rng_.chance(0.05)) continue;
      CodeRow r{};
      r.kind = kAvb;
      r.code = code;
      r.name = rng_.chance(0.15) ? text_.serviceName(rng_) : name;
      r.fVersion = kAvb2011Edition;
      list.push_back(std::move(r));
      ++taken;
    }
    // New 2011 codes start at AV2001 in steps of 2 and fill the list up to 341 rows.
    for (int n = 0; taken < kAvb2011Rows; ++n, ++taken) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "AV%04d", 2001 + n * 2);
      add(kAvb2011Edition, kAvb, buf, text_.serviceName(rng_));
    }
    // All yearless rows are inserted as year 2004, so none gets a remark; their order is
    // postcodes, AVB, ZEK, then AVB 2011.
    insertRows(2004, std::move(list));
  }

  SplitMix64 rng_;
  CatalogText text_;
  std::unordered_set<std::string> used_;
  // Must stay declared after used_, which it references from construction on.
  CodeMaker codes_;
  std::vector<CodeRow>* rows_ = nullptr;
  std::map<int, std::array<int, 2>> target_;
  std::map<int, std::array<KindPlan, 2>> plan_;
  std::array<std::vector<int>, 2> live_;
  std::unordered_set<int> isNewCode_;
};

}  // namespace

CatalogModel CatalogModel::Simulate(const std::map<int, int>& liveCodes,
                                    const std::vector<int>& snapshotYears, int draftLeftOutYear,
                                    int draftLeftOutCount) {
  CatalogModel m;
  m.editions_ = AllEditions();
  Simulation sim(liveCodes);
  sim.run(m.rows_, m.changes_, m.snapshots_, snapshotYears, draftLeftOutYear, draftLeftOutCount);
  // The row total must match kTotalCodeRows exactly; plan aims at it, and this checks the result.
  if (static_cast<int>(m.rows_.size()) != kTotalCodeRows) throw std::logic_error("full data set size missed");
  return m;
}

std::vector<Edition> CatalogModel::editionsUpTo(int year) const {
  std::vector<Edition> out;
  for (const Edition& e : editions_)
    if (e.nr <= ProcedureEdition(year) || e.kind > kProcedures) out.push_back(e);
  return out;
}

const Edition& CatalogModel::edition(int nr) const {
  // Linear search over the editions; an unknown number throws std::out_of_range.
  for (const Edition& e : editions_)
    if (e.nr == nr) return e;
  throw std::out_of_range("no edition " + std::to_string(nr));
}

}  // namespace quarnel::gencatalog
