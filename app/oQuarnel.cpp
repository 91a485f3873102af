// The engine's data, life cycle, command line, year list and full-data readers.

#include "oQuarnel.h"

#include <chrono>
#include <cstdio>

namespace quarnel {

TQuarnel* quarnel = nullptr;

namespace {

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    unsigned char a = static_cast<unsigned char>(s[i]);
    unsigned char b = static_cast<unsigned char>(prefix[i]);
    // Only ASCII lower-case letters are raised, so the comparison ignores ASCII case alone.
    if (a >= 'a' && a <= 'z') a = static_cast<unsigned char>(a - 32);
    if (b >= 'a' && b <= 'z') b = static_cast<unsigned char>(b - 32);
    if (a != b) return false;
  }
  return true;
}

// The four characters from 1-based position `pos` of `name` read as a decimal
// number (an optional sign, then digits only); `fallback` when they are not one.
int32_t NumberAt(const std::string& name, size_t pos, int32_t fallback) {
  // When pos is 0, pos - 1 wraps to the largest size_t, so it gives the fallback too.
  if (pos - 1 >= name.size()) return fallback;
  // Near the end of the name the view holds fewer than four characters; in a nine-character name,
  // position 8 yields two.
  std::string_view s = std::string_view(name).substr(pos - 1, 4);
  size_t i = 0;
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    i = 1;
  }
  // A sign with nothing after it gives the fallback.
  if (i >= s.size()) return fallback;
  int32_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return fallback;
    // At most four digits are read, so the value cannot overflow.
    v = v * 10 + (s[i] - '0');
  }
  return negative ? -v : v;
}

int64_t NowMs() {
  using namespace std::chrono;
  // A steady clock keeps the throttle unaffected when the wall clock is changed.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Pending window messages are processed at most this often during long runs.
constexpr int64_t kMessagesIntervalMs = 10;

}  // namespace

// --- year list ---------------------------------------------------------------

TYearItem& TYearList::add() {
  // Items are held by unique_ptr, so the reference returned stays valid as the vector grows.
  items_.push_back(std::make_unique<TYearItem>());
  return *items_.back();
}

int64_t TYearList::CountOfYear(int32_t year) const {
  for (const auto& it : items_) {
    // Only update items count, and the first one of that year is used.
    if (it->isUpdate && it->Year == year) return it->Count;
  }
  return 0;
}

int32_t TYearList::lastYear() const {
  bool any = false;
  int32_t best = 0;
  for (const auto& it : items_) {
    // Full-data items are ignored; with no update item the result is 0.
    if (!it->isUpdate) continue;
    if (!any || it->Year > best) best = it->Year;
    any = true;
  }
  return best;
}

int32_t TYearList::newYear() const {
  for (const auto& it : items_) {
    // This is the first full-data item in list order; 0 means none, which FullDataName treats as
    // missing.
    if (!it->isUpdate) return it->Year;
  }
  return 0;
}

// --- life cycle ----------------------------------------------------------------

TQuarnel::TQuarnel(QWidget* owner) : FOwner(owner) {
  // The settings file gives the starting values, which initDB or the command line replace.
  TDefaultLogin login = QuarnelDefaultLogin();
  FDBase = login.DataSource;
  FDBUser = login.User;
  FDBPassW = login.Password;
  FSupport = QuarnelSupportContact();
  Data.Version = "???";
  FMultyList.reserve(160000);
}

TQuarnel::~TQuarnel() = default;

void TQuarnel::initDB(const std::string& pDBase, const std::string& pUser, const std::string& pPassweord) {
  FDBase = pDBase;
  FDBUser = pUser;
  FDBPassW = pPassweord;
}

bool TQuarnel::initParamsDB(const std::vector<std::string>& params) {
  // Both flags are reset on each call, but FMultyRun is only ever set, so it stays set from an
  // earlier call.
  FUseParam = false;
  FDBCreate = false;
  for (const std::string& p : params) {
    // Prefixes are matched without regard to case, and the value starts after the five-character
    // prefix. An empty value changes nothing and does not count as a parameter, and a later
    // argument with the same prefix overrides an earlier one.
    if (StartsWithNoCase(p, "-DSN:") || StartsWithNoCase(p, "-USR:") || StartsWithNoCase(p, "-PWD:")) {
      std::string value = p.substr(5);
      if (value.empty()) continue;
      if (StartsWithNoCase(p, "-DSN:"))
        FDBase = value;
      else if (StartsWithNoCase(p, "-USR:"))
        FDBUser = value;
      else
        FDBPassW = value;
      FUseParam = true;
    } else if (StartsWithNoCase(p, "-C")) {
      FDBCreate = true;
    } else if (StartsWithNoCase(p, "-B")) {
      FMultyRun = true;
    }
  }
  return true;
}

// --- archive ------------------------------------------------------------------------

int64_t TQuarnel::memberLines(const TScriptArchive& archive, int index) {
  std::string_view bytes = archive.bytes();
  // The cache is keyed by the address and size of the archive's bytes. Other bytes reset every
  // count to -1, which means not yet counted.
  if (FCountBase != bytes.data() || FCountSize != bytes.size()) {
    FCountBase = bytes.data();
    FCountSize = bytes.size();
    FCounts.assign(static_cast<size_t>(archive.count()), -1);
  }
  // at() throws std::out_of_range for an index outside the archive.
  int64_t& n = FCounts.at(static_cast<size_t>(index));
  if (n < 0) n = CountScriptLines(archive.text(index));
  return n;
}

void TQuarnel::initYearList() {
  FYearlist.Clear();
  TScriptArchive archive;
  for (int i = 0; i < archive.count(); ++i) {
    const std::string& name = archive.fileName(i);
    // Characters 8 to 11 give an update year. 2300 is the fallback used when they are not a
    // number.
    int32_t year = NumberAt(name, 8, 2300);
    // A number below 2200 is an update year, and FlastYear keeps the largest one seen.
    if (year < 2200) {
      if (year > FlastYear) FlastYear = year;
      TYearItem& item = FYearlist.add();
      item.Year = year;
      item.Count = memberLines(archive, i);
      continue;
    }
    // Otherwise characters 13 to 16 give the full-data year. For "new_version_2020.sql",
    // characters 8 to 11 are "sion" and 13 to 16 are "2020". A name that gives neither is skipped.
    year = NumberAt(name, 13, 2300);
    if (year < 2300) {
      TYearItem& item = FYearlist.add();
      item.isUpdate = false;
      item.Year = year;
      item.Count = memberLines(archive, i);
    }
  }
}

// The name of the full data set's member: of the year list's full-data year,
// or, when the archive lists none (its editions member is missing), of the
// newest update year, the year the full data set belongs to, so that the
// message names the member that is missing.
static std::string FullDataName(bool pisCodes, const TYearList& years) {
  const int32_t year = years.newYear() != 0 ? years.newYear() : years.lastYear();
  char buf[48];
  std::snprintf(buf, sizeof buf, pisCodes ? "new_codes_%d.sql" : "new_version_%d.sql",
                static_cast<int>(year));
  return buf;
}

bool TQuarnel::getNewData(bool pisCodes, TScriptText& plst) {
  std::string name = FullDataName(pisCodes, FYearlist);
  plst.clear();
  try {
    TScriptArchive archive;
    int index = archive.find(name);
    // A missing member is reported by name through the error callback.
    if (index < 0) {
      error(cuErrorFile, name);
      return false;
    }
    archive.extract(index, plst);
    return true;
  } catch (const EScriptArchive& e) {
    // The list is emptied again, so the caller never gets a partly extracted text.
    plst.clear();
    error(cuErrorFile, e.member());
    return false;
  }
}

int64_t TQuarnel::getCountNewData(bool pisCodes) {
  std::string name = FullDataName(pisCodes, FYearlist);
  try {
    TScriptArchive archive;
    int index = archive.find(name);
    // A missing member goes through the same handler, so it is reported and then rethrown to the
    // caller, whereas getNewData answers false.
    if (index < 0) throw EScriptArchive(name, "fehlt im Archiv");
    return memberLines(archive, index);
  } catch (const EScriptArchive& e) {
    error(cuErrorFile, e.member());
    throw;
  }
}

// --- callbacks ------------------------------------------------------------------------

void TQuarnel::process(int64_t pPos, int64_t pMax) {
  // Both callbacks are optional; when one is unset, the event is dropped.
  if (FonProcess) FonProcess(this, pPos, pMax);
}

void TQuarnel::error(TEnumQuarnel kind, const std::string& info) {
  if (FonError) FonError(this, kind, info);
}

void TQuarnel::processMessages() {
  if (!FProcessMessages) return;
  int64_t now = NowMs();
  // A call within 10 ms of the last run returns at once. With runs at 1000 and 1005 ms, only the
  // first processes messages.
  if (now - FLastMessagesTick < kMessagesIntervalMs) return;
  FLastMessagesTick = now;
  FProcessMessages();
}

// Connected means both that a connection object exists and that its database is open.
bool TQuarnel::connected() const { return FDBConnect && FDBConnect->DatabaseOpen(); }

}  // namespace quarnel
