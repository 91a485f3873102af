#pragma once
// Rewriting of statements from the program's own dialect (the syntax of SQL
// Anywhere) into the dialect of a connection's engine. SqlSyntaxReplace itself is
// declared in cvodbc32.h beside the hooks that call it.

#include <string>

namespace quarnel {

// Removes every occurrence of the keyword `cxps` (exact letter case) from `cxp`,
// each replaced by one blank, and adds the clause `cxpi` at the end of the bracket
// that encloses the keyword, or at the end of the statement when the keyword is
// not inside a bracket. A statement without any "(" is returned unchanged when
// `BracketsAreMandatory`; otherwise every occurrence is replaced and " " + `cxpi`
// appended.
std::string StringDeleteAndAddIn(std::string cxp, const std::string& cxps, const std::string& cxpi,
                                 bool BracketsAreMandatory);

}  // namespace quarnel
