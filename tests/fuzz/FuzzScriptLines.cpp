// The split of catalogue scripts into lines and the commit-line test.
// Properties: every line is a view inside the text, without CR or LF, in
// order, and the lines with their line breaks make up the text again; the
// count agrees with the split; a commit line is "commit;" or "commit" in any
// letter case between blanks and TABs.
#include <algorithm>
#include <vector>

#include "FuzzCheck.h"
#include "oQuarnelScript.h"

using namespace quarnel;

namespace {

bool ModelCommit(std::string_view line) {
  const size_t b = line.find_first_not_of(" \t");
  if (b == std::string_view::npos) return false;
  const size_t e = line.find_last_not_of(" \t");
  std::string core(line.substr(b, e - b + 1));
  std::transform(core.begin(), core.end(), core.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  return core == "commit;" || core == "commit";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  std::vector<std::string_view> lines;
  SplitScriptLines(text, lines);
  fuzz::Check(CountScriptLines(text) == static_cast<int64_t>(lines.size()),
              "the count agrees with the split");
  size_t pos = 0;
  for (std::string_view line : lines) {
    fuzz::Check(fuzz::Inside(line, text), "a line is a view inside the text");
    fuzz::Check(line.find_first_of("\r\n") == std::string_view::npos, "a line holds no line break");
    const size_t at = line.empty() ? pos : static_cast<size_t>(line.data() - text.data());
    fuzz::Check(at == pos, "lines follow each other");
    // The line break after the line: CR LF, CR or LF.
    pos = at + line.size();
    if (pos < text.size() && text[pos] == '\r') ++pos;
    if (pos < text.size() && text[pos] == '\n') ++pos;
    fuzz::Check(IsCommitLine(line) == ModelCommit(line), "a commit line is commit; or commit");
  }
  fuzz::Check(pos >= text.size(), "the lines make up the whole text");
  TScriptText script;
  script.text = text;
  script.split();
  fuzz::Check(script.lines.size() == lines.size(), "the script text splits alike");
  for (std::string_view line : script.lines)
    fuzz::Check(fuzz::Inside(line, script.text), "views of its own text");
  return 0;
}
