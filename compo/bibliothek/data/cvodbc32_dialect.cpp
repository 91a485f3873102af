// Rewriting of statements into the dialect of the connection's engine.
#include "cvodbc32.h"

namespace quarnel {

// The rules are not built yet; nothing switches AutoSQLConverter on.
std::string SqlSyntaxReplace(const std::string& cstr, TODBCConnection* cdbc) { return cstr; }

}  // namespace quarnel
