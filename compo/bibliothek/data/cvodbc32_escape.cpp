#include "cvodbc32_escape.h"

#include "cvConvert.h"

namespace quarnel {

std::unique_ptr<const TCharEscapeTable> EscapeTableHex;
std::unique_ptr<const TCharEscapeTable> EscapeTableMySQL;
std::unique_ptr<const TCharEscapeTable> EscapeTableSQLServer;

void FillEscapeTables() {
  auto hex = std::make_unique<TCharEscapeTable>();
  auto mySql = std::make_unique<TCharEscapeTable>();
  auto sqlServer = std::make_unique<TCharEscapeTable>();
  for (int code = 0; code < 256; ++code) {
    const std::string c(1, static_cast<char>(code));
    (*hex)[code] = "\\x" + IntToHexPad(code, 2);
    (*mySql)[code] = c;
    (*sqlServer)[code] = code == '\'' ? "''" : c;
  }
  const struct {
    char c;
    const char* escape;
  } mySqlEscapes[] = {{'\0', "\\0"},   {'\b', "\\b"}, {'\t', "\\t"}, {'\n', "\\n"}, {'\r', "\\r"},
                      {'\x1A', "\\Z"}, {'"', "\\\""}, {'\'', "\\'"}, {'\\', "\\\\"}};
  for (const auto& e : mySqlEscapes) (*mySql)[static_cast<unsigned char>(e.c)] = e.escape;
  EscapeTableHex = std::move(hex);
  EscapeTableMySQL = std::move(mySql);
  EscapeTableSQLServer = std::move(sqlServer);
}

void ReleaseEscapeTables() {
  EscapeTableHex.reset();
  EscapeTableMySQL.reset();
  EscapeTableSQLServer.reset();
}

}  // namespace quarnel
