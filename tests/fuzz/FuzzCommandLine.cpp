// The command-line parameters. The input is one argument per line; the first
// line is also the parameter name asked for.
// Properties: name and value of an argument are text of the argument (or the
// value is "J" or "N"); a position outside quotes holds the character asked
// for; the value found in the process's arguments is the value of one of them
// (or empty); the value found in a parameter text is text of it without its
// double quotes.
#include <algorithm>
#include <vector>

#include "FuzzCheck.h"
#include "cvUtils.h"

using namespace quarnel;

namespace {

std::string WithoutQuotes(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '"'), s.end());
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = fuzz::Text(data, size);
  std::vector<std::string> args;
  for (size_t pos = 0; pos <= text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    args.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  std::vector<std::string> values;
  for (const std::string& arg : args) {
    std::string name, value;
    SplitParam(arg, name, value);
    fuzz::Check(arg.find(name) != std::string::npos, "a parameter's name is text of it");
    fuzz::Check(value == "J" || value == "N" || arg.find(value) != std::string::npos,
                "a parameter's value is text of it, J or N");
    values.push_back(value);
    for (char sign : {':', '=', '"'}) {
      const int p = GetPosOfCharOutsideOfQuotas(sign, arg);
      fuzz::Check(p == 0 || (p >= 1 && static_cast<size_t>(p) <= arg.size() &&
                             arg[static_cast<size_t>(p) - 1] == sign),
                  "a position outside quotes holds the character");
    }
  }
  SetCommandLine(args);
  const std::string found = EvalCMDLine(args.front(), "", "");
  bool known = found.empty();
  for (size_t i = 0; i < args.size() && !known; ++i) known = found == values[i] || found == args[i];
  fuzz::Check(known, "the value found is one argument's value");
  const std::string fromText = EvalCMDLine(args.front(), "", text);
  fuzz::Check(fromText.empty() || fromText == "J" || fromText == "N" ||
                  WithoutQuotes(text).find(fromText) != std::string::npos,
              "the value found in a parameter text is text of it");
  SetCommandLine({});
  return 0;
}
