#include "oQuarnelScript.h"

#include <initializer_list>
#include <stdexcept>
#include <utility>

#include "Cp1252.h"
#include "ResourceRegistry.h"
#include "ZipArchive.h"
#include "cvString.h"

namespace quarnel {

void TScriptText::split() { SplitScriptLines(text, lines); }

void TScriptText::clear() {
  lines.clear();
  text.clear();
}

void SplitScriptLines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* q = p;
    while (q < end && *q != '\r' && *q != '\n') ++q;
    lines.emplace_back(p, static_cast<size_t>(q - p));
    if (q < end && *q == '\r' && q + 1 < end && q[1] == '\n') ++q;
    p = q + 1;
  }
}

int64_t CountScriptLines(std::string_view text) {
  int64_t n = 0;
  const size_t len = text.size();
  for (size_t i = 0; i < len; ++i) {
    const char c = text[i];
    if (c == '\n') {
      ++n;
    } else if (c == '\r') {
      ++n;
      if (i + 1 < len && text[i + 1] == '\n') ++i;
    }
  }
  if (len > 0 && text[len - 1] != '\n' && text[len - 1] != '\r') ++n;
  return n;
}

bool IsCommitLine(std::string_view line) {
  size_t b = 0;
  size_t e = line.size();
  while (b < e && (line[b] == ' ' || line[b] == '\t')) ++b;
  while (e > b && (line[e - 1] == ' ' || line[e - 1] == '\t')) --e;
  size_t n = e - b;
  if (n != 6 && n != 7) return false;
  static constexpr char kWord[] = "commit;";
  for (size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(line[b + i]);
    if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    if (c != static_cast<unsigned char>(kWord[i])) return false;
  }
  return true;
}

bool IsUtf8Text(std::string_view text) {
  bool multiByte = false;
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;  // no overlong form
      if (c == 0xED) hi = 0x9F;  // no surrogate
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
    } else {
      return false;
    }
    if (i + len > n) return false;
    const unsigned char second = static_cast<unsigned char>(text[i + 1]);
    if (second < lo || second > hi) return false;
    for (size_t k = 2; k < len; ++k) {
      const unsigned char b = static_cast<unsigned char>(text[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
    }
    multiByte = true;
    i += len;
  }
  return multiByte;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads the words of an insert's head ("insert into <table>") from `s` at `pos`,
// comparing ASCII letters without regard to case; answers the position after
// the table name, or npos.
size_t InsertHead(std::string_view s, std::initializer_list<std::string_view> tables) {
  size_t pos = 0;
  auto blanks = [&] {
    const size_t start = pos;
    while (pos < s.size() && IsBlank(s[pos])) ++pos;
    return pos > start;
  };
  auto word = [&](std::string_view lower) {
    if (s.size() - pos < lower.size() || FindNoCase(s.substr(pos, lower.size()), lower) != 0) return false;
    pos += lower.size();
    return true;
  };
  blanks();
  if (!word("insert") || !blanks() || !word("into") || !blanks()) return std::string_view::npos;
  const size_t table = pos;
  for (std::string_view t : tables) {
    pos = table;
    if (!word(t)) continue;
    if (pos == s.size() || IsBlank(s[pos]) || s[pos] == '(') return pos;
  }
  return std::string_view::npos;
}

// The position after the blanks from `pos`.
size_t SkipBlanks(std::string_view s, size_t pos) {
  while (pos < s.size() && IsBlank(s[pos])) ++pos;
  return pos;
}

}  // namespace

TCodesKey CodesInsertKey(std::string_view statement) {
  size_t pos = InsertHead(statement, {"codes"});
  if (pos == std::string_view::npos) return TCodesKey::None;
  pos = SkipBlanks(statement, pos);
  if (pos >= statement.size() || statement[pos] != '(') return TCodesKey::Given;  // every column
  const size_t close = statement.find(')', pos);
  if (close == std::string_view::npos) return TCodesKey::Given;
  std::string_view list = statement.substr(pos + 1, close - pos - 1);
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view name = list.substr(start, comma - start);
    while (!name.empty() && IsBlank(name.front())) name.remove_prefix(1);
    while (!name.empty() && IsBlank(name.back())) name.remove_suffix(1);
    if (name.size() == 2 && FindNoCase(name, "nr") == 0) return TCodesKey::Given;
    start = comma + 1;
  }
  return TCodesKey::Generated;
}

std::string NameEditionColumns(std::string_view statement) {
  const size_t tableEnd = InsertHead(statement, {"version", "kversion", "`version`"});
  if (tableEnd == std::string_view::npos) return std::string(statement);
  const size_t values = SkipBlanks(statement, tableEnd);
  if (FindNoCase(statement.substr(values, 6), "values") != 0) return std::string(statement);
  const size_t open = SkipBlanks(statement, values + 6);
  if (open >= statement.size() || statement[open] != '(') return std::string(statement);
  // Count the values at the top level of the list; texts may hold commas,
  // brackets and doubled quotes.
  int count = 1;
  int depth = 0;
  bool quoted = false;
  bool closed = false;
  for (size_t i = open; i < statement.size() && !closed; ++i) {
    const char c = statement[i];
    if (quoted) {
      if (c == '\'') quoted = false;  // a doubled quote reopens at once
      continue;
    }
    if (c == '\'') {
      quoted = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      closed = --depth == 0;
    } else if (c == ',' && depth == 1) {
      ++count;
    }
  }
  static constexpr const char* kColumns[] = {"nr", "Name", "fKatalog", "jahr"};
  constexpr int kColumnCount = 4;
  if (!closed || count >= kColumnCount) return std::string(statement);
  std::string out(statement.substr(0, tableEnd));
  out += " (";
  for (int k = 0; k < count; ++k) {
    if (k > 0) out += ", ";
    out += kColumns[k];
  }
  out += ')';
  out.append(statement.substr(tableEnd));
  return out;
}

std::string ScriptArchiveErrorText(const std::string& member) {
  if (member.empty())
    return "Das im Programm eingebaute Katalog-Archiv kann nicht gelesen werden.\r\n"
           "Bitte installieren Sie das Programm neu.";
  return "Die Datei \"" + member +
         "\" im eingebauten Katalog-Archiv des Programms fehlt oder kann nicht gelesen werden.\r\n"
         "Bitte installieren Sie das Programm neu.";
}

size_t FindNoCase(std::string_view hay, std::string_view lowerNeedle) {
  if (lowerNeedle.empty()) return 0;
  if (hay.size() < lowerNeedle.size()) return std::string_view::npos;
  const unsigned char first = static_cast<unsigned char>(lowerNeedle[0]);
  const bool firstIsLetter = first >= 'a' && first <= 'z';
  const size_t last = hay.size() - lowerNeedle.size();
  for (size_t i = 0; i <= last; ++i) {
    unsigned char c = static_cast<unsigned char>(hay[i]);
    if (firstIsLetter) c |= 0x20;
    if (c != first) continue;
    size_t k = 1;
    for (; k < lowerNeedle.size(); ++k) {
      unsigned char h = static_cast<unsigned char>(hay[i + k]);
      if (h >= 'A' && h <= 'Z') h = static_cast<unsigned char>(h + 32);
      if (h != static_cast<unsigned char>(lowerNeedle[k])) break;
    }
    if (k == lowerNeedle.size()) return i;
  }
  return std::string_view::npos;
}

struct TScriptArchive::Impl {
  std::string_view bytes;
  ZipReader reader;
  std::vector<std::string> names;

  Impl(std::string_view b, ZipReader r) : bytes(b), reader(std::move(r)) {}
};

TScriptArchive::TScriptArchive() {
  auto bytes = FindBuiltinResource(kScriptArchiveResource);
  if (!bytes) throw EScriptArchive("", std::string("resource missing: ") + kScriptArchiveResource);
  try {
    impl_ = std::make_unique<Impl>(*bytes, ZipReader::OpenMemory(*bytes));
  } catch (const ZipError& e) {
    throw EScriptArchive("", e.what());
  }
  const size_t n = impl_->reader.count();
  impl_->names.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    std::string name = impl_->reader.name(i);
    size_t slash = name.find_last_of("/\\");
    impl_->names.push_back(slash == std::string::npos ? std::move(name) : name.substr(slash + 1));
  }
}

TScriptArchive::~TScriptArchive() = default;
TScriptArchive::TScriptArchive(TScriptArchive&&) noexcept = default;
TScriptArchive& TScriptArchive::operator=(TScriptArchive&&) noexcept = default;

int TScriptArchive::count() const { return static_cast<int>(impl_->names.size()); }

const std::string& TScriptArchive::fileName(int index) const {
  return impl_->names.at(static_cast<size_t>(index));
}

int TScriptArchive::find(std::string_view name) const {
  for (size_t i = 0; i < impl_->names.size(); ++i) {
    if (SameTextAscii(impl_->names[i], name)) return static_cast<int>(i);
  }
  return -1;
}

void TScriptArchive::extract(int index, TScriptText& out) const {
  out.lines.clear();
  out.text = text(index);
  if (IsUtf8Text(out.text)) {
    auto converted = Utf8ToCp1252(out.text);
    if (!converted)
      throw EScriptArchive(fileName(index), "UTF-8 text holding a character Windows-1252 cannot hold");
    out.text = std::move(*converted);
  }
  out.split();
}

std::string TScriptArchive::text(int index) const {
  try {
    return impl_->reader.read(static_cast<size_t>(index));
  } catch (const ZipError& e) {
    throw EScriptArchive(fileName(index), e.what());
  }
}

std::string_view TScriptArchive::bytes() const { return impl_->bytes; }

}  // namespace quarnel
