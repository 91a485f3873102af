#include "ResourceRegistry.h"

#include <map>
#include <memory>

// Defined by the generated resource table when the program links it in; absent
// (null) in test binaries that do not carry the built-in archives.
extern "C" const QuarnelResourceEntry* quarnel_builtin_resources() __attribute__((weak));

namespace quarnel {
namespace {

bool EqualsAsciiNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'a' && x <= 'z') x -= 32;
    if (y >= 'a' && y <= 'z') y -= 32;
    if (x != y) return false;
  }
  return true;
}

// Keyed by the upper-cased name; values live on the heap so that views handed
// out stay valid while other overrides are added.
std::map<std::string, std::unique_ptr<std::string>>& Overrides() {
  static std::map<std::string, std::unique_ptr<std::string>> overrides;
  return overrides;
}

std::string UpperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

}  // namespace

std::optional<std::string_view> FindBuiltinResource(std::string_view name) {
  auto& ov = Overrides();
  if (auto it = ov.find(UpperAscii(name)); it != ov.end()) return std::string_view(*it->second);
  if (!quarnel_builtin_resources) return std::nullopt;
  for (const QuarnelResourceEntry* e = quarnel_builtin_resources(); e->name; ++e) {
    if (EqualsAsciiNoCase(e->name, name))
      return std::string_view(reinterpret_cast<const char*>(e->begin),
                              static_cast<size_t>(e->end - e->begin));
  }
  return std::nullopt;
}

void SetResourceOverride(std::string_view name, std::string bytes) {
  Overrides()[UpperAscii(name)] = std::make_unique<std::string>(std::move(bytes));
}

void ClearResourceOverride(std::string_view name) { Overrides().erase(UpperAscii(name)); }

void ClearResourceOverrides() { Overrides().clear(); }

}  // namespace quarnel
