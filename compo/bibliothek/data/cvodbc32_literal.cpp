#include "cvodbc32_literal.h"

#include "cvodbc32.h"

namespace quarnel {

std::string SQLTextLiteral(const TODBCConnection& Connection, const std::string& Value) {
  const bool mySql = Connection.DBEngineType() == DBT_MySQL;
  std::string r;
  r.reserve(Value.size() + 2);
  r += '\'';
  for (char c : Value) {
    if (c == '\'' || (mySql && c == '\\')) r += c;
    r += c;
  }
  r += '\'';
  return r;
}

}  // namespace quarnel
