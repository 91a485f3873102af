#include "oQuarnelScript.h"

#include <stdexcept>
#include <utility>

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
  if (!bytes) throw std::runtime_error(std::string("resource missing: ") + kScriptArchiveResource);
  impl_ = std::make_unique<Impl>(*bytes, ZipReader::OpenMemory(*bytes));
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
  out.text = impl_->reader.read(static_cast<size_t>(index));
  out.split();
}

std::string TScriptArchive::text(int index) const { return impl_->reader.read(static_cast<size_t>(index)); }

std::string_view TScriptArchive::bytes() const { return impl_->bytes; }

}  // namespace quarnel
