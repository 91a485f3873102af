// The readers of the driver manager's files.
#include "cvodbc32_ini.h"

#include <cstdlib>
#include <fstream>

#include "Cp1252.h"
#include "cvString.h"

namespace quarnel {

namespace {

std::string TrimBlanks(const std::string& s) {
  size_t b = 0;
  size_t e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

}  // namespace

std::string SystemODBCIniPath() {
  const char* dir = std::getenv("ODBCSYSINI");
  if (!dir || !*dir) return "/etc/odbc.ini";
  std::string path = dir;
  if (path.back() != '/') path += '/';
  return path + "odbc.ini";
}

std::string ODBCInstIniPath() {
  const char* dir = std::getenv("ODBCSYSINI");
  const char* file = std::getenv("ODBCINSTINI");
  std::string path = dir != nullptr && *dir != '\0' ? dir : "/etc";
  if (path.back() != '/') path += '/';
  return path + (file != nullptr && *file != '\0' ? file : "odbcinst.ini");
}

std::string UserODBCIniPath() {
  if (const char* file = std::getenv("ODBCINI"); file && *file) return file;
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.odbc.ini";
  return {};
}

std::optional<std::string> ODBCIniSectionName(std::string_view line) {
  const std::string l = TrimBlanks(std::string(line));
  if (l.size() < 2 || l.front() != '[') return std::nullopt;
  const size_t close = l.find(']');
  if (close == std::string::npos) return std::nullopt;
  // unixODBC keeps its files in UTF-8; the program holds Windows-1252.
  return Utf8ToCp1252(TrimBlanks(l.substr(1, close - 1)));
}

std::vector<std::string> ReadODBCDataSourceNames(const std::string& fsPath) {
  std::vector<std::string> names;
  std::ifstream in(fsPath, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    std::optional<std::string> section = ODBCIniSectionName(line);
    if (!section || section->empty()) continue;
    std::string name = std::move(*section);
    bool seen = false;
    for (const std::string& n : names) seen = seen || FastLowerCase(n) == FastLowerCase(name);
    if (!seen) names.push_back(std::move(name));
  }
  return names;
}

bool ReadODBCSectionLines(const std::string& fsPath, const std::string& Section,
                          std::vector<std::string>& Lines) {
  const std::string wanted = FastLowerCase(Section);
  std::ifstream in(fsPath, std::ios::binary);
  std::string line;
  bool found = false;
  while (in && std::getline(in, line)) {
    const std::string trimmed = TrimBlanks(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      // Any section line ends the section, also one whose name the program
      // cannot hold.
      if (found) break;
      const std::optional<std::string> name = ODBCIniSectionName(line);
      found = name && FastLowerCase(*name) == wanted;
    } else if (found) {
      Lines.push_back(line);
    }
  }
  return found;
}

std::optional<std::string> ODBCKeyValue(const std::vector<std::string>& Lines, const std::string& Key) {
  const std::string key = FastLowerCase(Key);
  for (const std::string& line : Lines) {
    const std::string text = TrimBlanks(line);
    const size_t equals = text.find('=');
    if (text.empty() || text.front() == '#' || text.front() == ';' || equals == std::string::npos) continue;
    if (FastLowerCase(TrimBlanks(text.substr(0, equals))) == key) return TrimBlanks(text.substr(equals + 1));
  }
  return std::nullopt;
}

std::vector<std::string> ReadODBCDataSourceLines(const std::string& DataSource) {
  std::vector<std::string> lines;
  if (const std::string user = UserODBCIniPath();
      !user.empty() && ReadODBCSectionLines(user, DataSource, lines))
    return lines;
  lines.clear();
  ReadODBCSectionLines(SystemODBCIniPath(), DataSource, lines);
  return lines;
}

std::optional<std::string> ReadODBCDataSourceValue(const std::string& DataSource, const std::string& Key) {
  return ODBCKeyValue(ReadODBCDataSourceLines(DataSource), Key);
}

bool IsODBCBookkeepingName(const std::string& Name) {
  const std::string lower = FastLowerCase(Name);
  return lower == "odbc" || lower.find("odbc fi") != std::string::npos ||
         lower.find("odbc da") != std::string::npos;
}

}  // namespace quarnel
