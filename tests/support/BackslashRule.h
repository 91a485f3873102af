#pragma once
// Test databases whose sessions read a backslash in a string literal the other
// way than their engine does by default, as servers and data sources set up
// otherwise do: PostgreSQL with standard_conforming_strings off for the
// database (a backslash escapes), MariaDB with NO_BACKSLASH_ESCAPES in the
// session's SQL mode, set by the data source's initial statement (a backslash
// is a plain character). The rig's servers are left as they are.

#include <string>

#include "TestDatabase.h"

namespace quarnel::test {

enum class TBackslashRule { EngineDefault, Other };

inline const char* BackslashRuleName(TBackslashRule rule) {
  return rule == TBackslashRule::Other ? "OtherBackslashRule" : "DefaultBackslashRule";
}

// The data-source lines that give a MariaDB database's sessions the rule;
// empty for the other engines and for the engine's default.
inline std::string BackslashRuleAttributes(TestEngine engine, TBackslashRule rule) {
  if (engine != TestEngine::MariaDB || rule == TBackslashRule::EngineDefault) return {};
  return "INITSTMT=SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')";
}

// Gives a PostgreSQL database the rule; every session that begins later reads
// by it, the engine's own client included. Nothing for the other engines.
inline void ApplyBackslashRule(const TestDatabase& db, TBackslashRule rule) {
  if (db.engine() == TestEngine::PostgreSQL && rule == TBackslashRule::Other && db.available())
    db.clientExec("ALTER DATABASE " + db.databaseName() + " SET standard_conforming_strings = off;\n");
}

// `text` as a literal that means exactly `text` to the engine's own client
// under either rule (PostgreSQL's escape string, MariaDB's client keeps the
// engine's default).
inline std::string ClientTextLiteral(TestEngine engine, const std::string& text) {
  std::string literal = engine == TestEngine::PostgreSQL ? "E'" : "'";
  for (char c : text) {
    if (c == '\'' || (c == '\\' && engine != TestEngine::SQLite)) literal += c;
    literal += c;
  }
  return literal + "'";
}

}  // namespace quarnel::test
