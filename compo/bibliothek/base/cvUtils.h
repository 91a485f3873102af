#pragma once
// Named parameters of the command line.
//
// An argument that begins with "+", "-" or "/" is a named parameter; any other
// argument is a plain argument without a name. After the sign comes the name;
// the value follows the first ":" outside double quotes, or else the first "=".
// Without either the value is "J" for "+" and "/" and "N" for "-", and a last
// character "+" or "-" turns it into "J" or "N" (that character stays part of
// the name). Names compare without regard to ASCII letter case, as whole names.
// Texts are Windows-1252 bytes; positions are 1-based.

#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// The process's arguments after the program name, as the platform split them,
// in Windows-1252. The program sets them once at start; until then there are none.
void SetCommandLine(std::vector<std::string> Arguments);
const std::vector<std::string>& CommandLine();

// The value of the parameter named `ParName`, or `Default` when there is none.
// With an empty `AltParamstr` the process's arguments are searched and the last
// matching one wins; a plain argument after a matching parameter is never taken
// as its value (the parameter keeps its own: "-IKOVA" "D:\Ini" gives "N" for
// IKOVA). Otherwise the text `AltParamstr` is searched: each sign starts a token
// that runs to the first blank outside single or double quotes, the first
// matching token wins and double quotes are removed from its value.
std::string EvalCMDLine(std::string_view ParName, std::string_view Default, std::string_view AltParamstr);

// Examines one argument `sParam` for the parameter `sParName` and answers
// `sDefault` unless it finds something. A named parameter sets `bMerkFlag` to
// whether its name matches and, when it does, answers its value. A plain
// argument answers itself and clears the flag when the flag was set, and leaves
// both alone otherwise. An empty argument changes nothing.
std::string ParseParamString(std::string_view sParName, std::string_view sParam, std::string_view sDefault,
                             bool& bMerkFlag);

// Splits one argument into name and value. A plain argument gives an empty name
// and itself as value; an empty argument gives both empty.
void SplitParam(std::string_view ParamString, std::string& ParamName, std::string& ParamValue);

// Position of the first `Sign` in `Text` that lies outside double quotes, or 0.
// An occurrence counts as outside when no double quote stands at or after it or
// when an even number of double quotes stands up to it, so an opening quote that
// is never closed does not hide what follows.
int GetPosOfCharOutsideOfQuotas(char Sign, std::string_view Text);

}  // namespace quarnel
