#include "oQuarnelSettings.h"

#include <fstream>
#include <iterator>

#include "PathResolver.h"
#include "cvIO.h"

namespace quarnel {
namespace {

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t')) --e;
  return s.substr(b, e - b);
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string IniTextValue(std::string_view text, std::string_view section, std::string_view key) {
  std::string value;
  bool inSection = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = TrimBlanks(text.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      size_t close = line.find(']');
      std::string_view name = line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1);
      inSection = SameNoCase(TrimBlanks(name), section);
      continue;
    }
    if (!inSection) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    if (SameNoCase(TrimBlanks(line.substr(0, eq)), key)) value = std::string(TrimBlanks(line.substr(eq + 1)));
  }
  return value;
}

std::string QuarnelIniText() {
  std::ifstream in(FileSystemPath(ExecutablePath() + "Quarnel.ini"), std::ios::binary);
  if (!in) return {};
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string QuarnelIniValue(std::string_view section, std::string_view key) {
  return IniTextValue(QuarnelIniText(), section, key);
}

TDefaultLogin QuarnelDefaultLogin() {
  std::string text = QuarnelIniText();
  return {IniTextValue(text, "Defaults", "DataSource"), IniTextValue(text, "Defaults", "User"),
          IniTextValue(text, "Defaults", "Password")};
}

TSupportContact QuarnelSupportContact() {
  std::string text = QuarnelIniText();
  return {IniTextValue(text, "Support", "EMail"), IniTextValue(text, "Support", "Phone"),
          IniTextValue(text, "Support", "Fax")};
}

}  // namespace quarnel
