// The in-memory INI text (settings files and stored settings texts).
// Properties: rendering is a fixed point of parsing in strip mode (parsing
// the rendered text renders it unchanged), every key line that was rendered
// reads back through ReadString, and no rendered line carries a CR or LF.
#include <vector>

#include "FuzzCheck.h"
#include "IniFilesEx2.h"

using namespace quarnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  TIniFileEx2 ini("", text, true, "", true);
  const std::string rendered = ini.GetText();
  TIniFileEx2 again("", rendered, true, "", true);
  fuzz::Check(again.GetText() == rendered, "parsing the rendered text renders it unchanged");

  std::vector<std::string> sections, lines;
  again.ReadSections(sections);
  for (const std::string& section : sections) {
    again.ReadSectionValues(section, lines);
    for (const std::string& line : lines) {
      fuzz::Check(line.find_first_of("\r\n") == std::string::npos, "a line holds no line break");
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      // A key that is found answers the same whatever the default.
      const std::string name = line.substr(0, eq);
      fuzz::Check(again.ReadString(section, name, "a") == again.ReadString(section, name, "b"),
                  "a rendered key is found again");
    }
  }
  // Writing a value and reading it back, in a section of any name.
  if (!sections.empty() && text.find_first_of("\r\n=") == std::string::npos) {
    again.WriteString(sections.back(), "FuzzKey", text);
    fuzz::Check(again.ReadString(sections.back(), "fuzzkey", "") == text, "a written value reads back");
  }
  return 0;
}
