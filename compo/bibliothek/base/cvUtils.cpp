/*
 * Keeps the process's arguments in one function-local static list and evaluates named parameters
 * against them or against an alternative text. EvalCMDLine passes each argument or token to
 * ParseParamString, which uses SplitParam, which finds the value separator through
 * GetPosOfCharOutsideOfQuotas. The caller's bMerkFlag carries the match state from one argument to
 * the next.
 */
#include "cvUtils.h"

#include <algorithm>
#include <utility>

#include "cvString.h"

namespace quarnel {
namespace {

std::vector<std::string>& StoredArguments() {
  static std::vector<std::string> arguments;
  return arguments;
}

bool IsSign(char c) { return c == '+' || c == '-' || c == '/'; }

}  // namespace

void SetCommandLine(std::vector<std::string> Arguments) { StoredArguments() = std::move(Arguments); }

const std::vector<std::string>& CommandLine() { return StoredArguments(); }

int GetPosOfCharOutsideOfQuotas(char Sign, std::string_view Text) {
  size_t p = Text.find(Sign);
  while (p != std::string_view::npos) {
    // No double quote stands at or after this occurrence, so it cannot lie inside quotes.
    if (Text.find('"', p) == std::string_view::npos) return static_cast<int>(p) + 1;
    // Counts the quotes in the first p + 1 bytes: in `/a"x:y":z` the ':' at index 4 follows one
    // quote and is skipped, and the one at index 7 has no quote after it and gives 8.
    if (std::count(Text.begin(), Text.begin() + static_cast<std::ptrdiff_t>(p) + 1, '"') % 2 == 0)
      return static_cast<int>(p) + 1;
    p = Text.find(Sign, p + 1);
  }
  return 0;
}

void SplitParam(std::string_view ParamString, std::string& ParamName, std::string& ParamValue) {
  ParamName.clear();
  ParamValue.clear();
  if (ParamString.empty()) return;
  const char sign = ParamString.front();
  if (!IsSign(sign)) {
    ParamValue = std::string(ParamString);
    return;
  }
  ParamValue = sign == '-' ? "N" : "J";
  ParamName = std::string(ParamString.substr(1));
  size_t p = static_cast<size_t>(GetPosOfCharOutsideOfQuotas(':', ParamString));
  // find gives a 0-based index, so adding 1 makes it 1-based like the colon's position.
  if (p == 0) p = ParamString.find('=') + 1;  // npos + 1 is 0
  if (p > 0) {
    // p is at least 2 because index 0 holds the sign, so p - 2 cannot underflow; "/ini:D:\x" gives
    // p = 5, name "ini" and value "D:\x".
    ParamName = std::string(ParamString.substr(1, p - 2));
    ParamValue = std::string(ParamString.substr(p));
    return;
  }
  if (ParamString.back() == '+') ParamValue = "J";
  if (ParamString.back() == '-') ParamValue = "N";
}

std::string ParseParamString(std::string_view sParName, std::string_view sParam, std::string_view sDefault,
                             bool& bMerkFlag) {
  std::string result(sDefault);
  if (sParam.empty()) return result;
  if (IsSign(sParam.front())) {
    std::string name, value;
    SplitParam(sParam, name, value);
    bMerkFlag = FastUpperCase(sParName) == FastUpperCase(name);
    if (bMerkFlag) result = std::move(value);
  } else if (bMerkFlag) {
    result = std::string(sParam);
    // Clearing the flag returns the plain argument while keeping EvalCMDLine from adopting it.
    bMerkFlag = false;
  }
  return result;
}

std::string EvalCMDLine(std::string_view ParName, std::string_view Default, std::string_view AltParamstr) {
  std::string result(Default);
  bool flag = false;
  if (AltParamstr.empty()) {
    for (const std::string& argument : CommandLine()) {
      std::string r = ParseParamString(ParName, argument, Default, flag);
      if (flag) result = std::move(r);
    }
    return result;
  }
  size_t next = 0;
  for (size_t i = 0; i < AltParamstr.size(); ++i) {
    if (i < next || !IsSign(AltParamstr[i])) continue;
    std::string rest(AltParamstr.substr(i));
    const std::string token = TokenizeWithoutText(rest, ' ');
    // next skips the rest of this token and its blank, so signs inside the token start nothing; a
    // sign inside a word that no token covers still starts one.
    next = i + token.size() + 1;
    std::string r = ParseParamString(ParName, token, Default, flag);
    if (flag) {
      std::erase(r, '"');
      return r;
    }
  }
  return result;
}

}  // namespace quarnel
