/*
 * Reads single values from Quarnel.ini in the program folder with a small line parser of its own.
 */
#include "QuarnelDefaults.h"

#include <fstream>

#include "ProgramFolder.h"

namespace quarnel {
namespace {

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  // Also strips the '\r' of CRLF lines, which getline leaves in place; a line of blanks only gives
  // an empty string.
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

// Section and key match without regard to ASCII case, lines starting with ';' are skipped, and
// when a key repeats the last value wins. A missing file or key gives an empty string. For
// example, "[DEFAULTS]" followed by " password = abc " answers "abc".
std::string QuarnelSetting(const std::string& section, const std::string& key) {
  std::ifstream in(ProgramFolder() + "Quarnel.ini", std::ios::binary);
  const std::string wantedSection = "[" + Lower(section) + "]";
  const std::string wantedKey = Lower(key);
  std::string line;
  bool inSection = false;
  std::string value;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      inSection = Lower(t) == wantedSection;
      continue;
    }
    size_t eq = t.find('=');
    if (inSection && eq != std::string::npos && Lower(Trim(t.substr(0, eq))) == wantedKey)
      value = Trim(t.substr(eq + 1));
  }
  return value;
}

std::string DefaultLoginPassword() { return QuarnelSetting("Defaults", "Password"); }

}  // namespace quarnel
