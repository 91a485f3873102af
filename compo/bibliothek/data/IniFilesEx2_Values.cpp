// Text forms of dates and times, and the typed reads and writes of the
// abstract INI interface (integers and colours through cvConvert and Colors).
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "IniFilesEx2.h"

namespace quarnel {

namespace {

// ---------------------------------------------------------------------------
// Dates and times.

constexpr int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

constexpr int64_t kDateDelta = DaysFromCivil(1899, 12, 30);
constexpr int64_t kMSecsPerDay = 86400000;

void CivilFromDays(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(era * 400 + yoe + (m <= 2));
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

struct TDecodedDateTime {
  int year, month, day, hour, minute, second;
};

// The date part is the whole days toward zero; the time is the absolute value of
// the fraction, rounded to milliseconds (so -1.25 is 1899-12-29 06:00).
TDecodedDateTime DecodeDateTime(TDateTime dt) {
  // Years 1..9999 lie well inside these bounds.
  if (!std::isfinite(dt) || std::fabs(dt) > 3000000.0) throw EConvertError("Ung\xFCltiges Datum");
  double whole = std::trunc(dt);
  int64_t days = static_cast<int64_t>(whole);
  int64_t ms = std::llround(std::fabs(dt - whole) * static_cast<double>(kMSecsPerDay));
  if (ms >= kMSecsPerDay) {
    ms -= kMSecsPerDay;
    ++days;
  }
  TDecodedDateTime r{};
  CivilFromDays(days + kDateDelta, r.year, r.month, r.day);
  if (r.year < 1 || r.year > 9999) throw EConvertError("Ung\xFCltiges Datum");
  r.hour = static_cast<int>(ms / 3600000);
  r.minute = static_cast<int>(ms / 60000 % 60);
  r.second = static_cast<int>(ms / 1000 % 60);
  return r;
}

std::string FormatDate(TDateTime dt) {
  TDecodedDateTime d = DecodeDateTime(dt);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

std::string FormatTime(TDateTime dt) {
  TDecodedDateTime d = DecodeDateTime(dt);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second);
  return buf;
}

// Reads 1..maxDigits decimal digits at `pos`.
bool ReadNumber(const std::string& s, size_t& pos, int maxDigits, int& value) {
  size_t start = pos;
  value = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && static_cast<int>(pos - start) < maxDigits)
    value = value * 10 + (s[pos++] - '0');
  return pos > start;
}

bool ParseDate(const std::string& s, size_t& pos, TDateTime& out) {
  int y, m, d;
  if (!ReadNumber(s, pos, 4, y) || pos >= s.size() || s[pos++] != '-') return false;
  if (!ReadNumber(s, pos, 2, m) || pos >= s.size() || s[pos++] != '-') return false;
  if (!ReadNumber(s, pos, 2, d)) return false;
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > DaysInMonth(y, m)) return false;
  out = static_cast<TDateTime>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) -
                               kDateDelta);
  return true;
}

bool ParseTime(const std::string& s, size_t& pos, TDateTime& out) {
  int h, n, sec = 0, ms = 0;
  if (!ReadNumber(s, pos, 2, h) || pos >= s.size() || s[pos++] != ':') return false;
  if (!ReadNumber(s, pos, 2, n)) return false;
  if (pos < s.size() && s[pos] == ':') {
    ++pos;
    if (!ReadNumber(s, pos, 2, sec)) return false;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      size_t start = pos;
      if (!ReadNumber(s, pos, 3, ms)) return false;
      for (size_t digits = pos - start; digits < 3; ++digits) ms *= 10;
    }
  }
  if (h > 23 || n > 59 || sec > 59) return false;
  out = static_cast<double>(((h * 60 + n) * 60 + sec) * 1000 + ms) / static_cast<double>(kMSecsPerDay);
  return true;
}

// A date before 1899-12-30 counts its time backwards from the (negative) day.
TDateTime ComposeDateTime(TDateTime date, TDateTime time) { return date < 0 ? date - time : date + time; }

bool TryReadDate(const std::string& s, TDateTime& out) {
  size_t pos = 0;
  return ParseDate(s, pos, out) && pos == s.size();
}

bool TryReadTime(const std::string& s, TDateTime& out) {
  size_t pos = 0;
  return ParseTime(s, pos, out) && pos == s.size();
}

bool TryReadDateTime(const std::string& s, TDateTime& out) {
  TDateTime date = 0, time = 0;
  size_t pos = 0;
  if (ParseDate(s, pos, date)) {
    if (pos == s.size()) {
      out = date;
      return true;
    }
    if (s[pos++] != ' ' || !ParseTime(s, pos, time) || pos != s.size()) return false;
    out = ComposeDateTime(date, time);
    return true;
  }
  return TryReadTime(s, out);
}

}  // namespace

// ---------------------------------------------------------------------------
// Conversions.

// ---------------------------------------------------------------------------
// TCustomIniFile.

int TCustomIniFile::ReadInteger(const std::string& Section, const std::string& Ident, int Default) const {
  std::string text = ReadString(Section, Ident, "");
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text = "$" + text.substr(2);
  int value;
  return TryStrToInt(text, value) ? value : Default;
}

void TCustomIniFile::WriteInteger(const std::string& Section, const std::string& Ident, int Value) {
  WriteString(Section, Ident, std::to_string(Value));
}

bool TCustomIniFile::ReadBool(const std::string& Section, const std::string& Ident, bool Default) const {
  return ReadInteger(Section, Ident, Default ? 1 : 0) != 0;
}

void TCustomIniFile::WriteBool(const std::string& Section, const std::string& Ident, bool Value) {
  WriteString(Section, Ident, Value ? "1" : "0");
}

TDateTime TCustomIniFile::ReadDate(const std::string& Section, const std::string& Ident,
                                   TDateTime Default) const {
  TDateTime value;
  return TryReadDate(ReadString(Section, Ident, ""), value) ? value : Default;
}

TDateTime TCustomIniFile::ReadDateTime(const std::string& Section, const std::string& Ident,
                                       TDateTime Default) const {
  TDateTime value;
  return TryReadDateTime(ReadString(Section, Ident, ""), value) ? value : Default;
}

TDateTime TCustomIniFile::ReadTime(const std::string& Section, const std::string& Ident,
                                   TDateTime Default) const {
  TDateTime value;
  return TryReadTime(ReadString(Section, Ident, ""), value) ? value : Default;
}

void TCustomIniFile::WriteDate(const std::string& Section, const std::string& Ident, TDateTime Value) {
  WriteString(Section, Ident, FormatDate(Value));
}

void TCustomIniFile::WriteDateTime(const std::string& Section, const std::string& Ident, TDateTime Value) {
  WriteString(Section, Ident, FormatDate(Value) + " " + FormatTime(Value));
}

void TCustomIniFile::WriteTime(const std::string& Section, const std::string& Ident, TDateTime Value) {
  WriteString(Section, Ident, FormatTime(Value));
}

bool TCustomIniFile::SectionExists(const std::string& Section) const {
  std::vector<std::string> lines;
  ReadSection(Section, lines);
  return !lines.empty();
}

}  // namespace quarnel
