// Rewriting of statements into the dialect of the connection's engine: an
// ordered list of textual rules per engine, each applied to the result of the
// one before. Search texts are found without regard to letter case (blanks at
// their ends belong to them); replacements are inserted as written.
#include "cvodbc32_dialect.h"

#include <cstdint>
#include <string_view>

#include "cvString.h"
#include "cvodbc32.h"

namespace quarnel {
namespace {

struct TRule {
  const char* search;
  const char* replacement;
};

std::string ReplaceAllNoCase(const std::string& s, std::string_view search, std::string_view replacement) {
  return FastStringReplace(s, search, replacement, rfReplaceAll | rfIgnoreCase);
}

std::string ApplyRules(std::string s, const TRule* first, const TRule* last) {
  for (const TRule* r = first; r != last; ++r) s = ReplaceAllNoCase(s, r->search, r->replacement);
  return s;
}

// 0-based position of `what` in `s` without regard to letter case; npos when absent.
std::size_t FindNoCase(const std::string& s, std::string_view what, std::size_t from = 0) {
  const std::string upper = FastUpperCase(s);
  return upper.find(FastUpperCase(what), from);
}

bool ContainsNoCase(const std::string& s, std::string_view what) {
  return FindNoCase(s, what) != std::string::npos;
}

// A whole text of an optional sign and decimal digits as a number.
bool ParseInteger(std::string_view t, std::int64_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  if (i == t.size() || t.size() - i > 18) return false;
  std::int64_t v = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

std::string SqlServer(std::string s) {
  s = FastStringReplace(s, "||", "+", rfReplaceAll);
  static constexpr TRule kRules[] = {
      {" timestamp ", " DateTime "}, {"substr(", "substring("}, {"length(", "len("},
      {"now(*)", "getdate()"},       {"now()", "getdate()"},    {"Locate(", "charindex("},
  };
  s = ApplyRules(s, std::begin(kRules), std::end(kRules));
  if (s.find("autoincrement") != std::string::npos) {
    s = ReplaceAllNoCase(s, "not null default autoincrement", "identity(1,1) primary key clustered");
    s = ReplaceAllNoCase(s, "primary key default autoincrement", "identity(1,1) primary key clustered");
  }
  return s;
}

// " TOP n " becomes " limit n" at the end of the statement.
std::string MySqlRowLimit(const std::string& s) {
  const std::size_t top = FastUpperCase(s).find(" TOP ");
  if (top == std::string::npos || top < 1) return s;
  const std::size_t numberStart = top + 5;
  std::size_t numberEnd = s.find(' ', numberStart);
  if (numberEnd == std::string::npos) numberEnd = s.size();
  std::int64_t n = 0;
  if (!ParseInteger(std::string_view(s).substr(numberStart, numberEnd - numberStart), n)) return s;
  const std::string rest = numberEnd < s.size() ? s.substr(numberEnd + 1) : std::string();
  return s.substr(0, top + 1) + rest + " limit " + std::to_string(n);
}

std::string MySql(std::string s) {
  static constexpr TRule kFirst[] = {
      {"call sa_conn_info()", "show full processlist"},
      {"@@spid", "CONNECTION_ID()"},
      {"isnull", "ifnull"},
      {"current date", "now()"},
      {"current TimeStamp", "current_TimeStamp"},
      {"dateformat(", "date_format("},
  };
  s = ApplyRules(s, std::begin(kFirst), std::end(kFirst));
  if (!ContainsNoCase(s, "case when")) {
    static constexpr TRule kIf[] = {
        {"(if ", "(if( "}, {" then ", " , "}, {" else ", " , "}, {" endif", " ) "}};
    s = ApplyRules(s, std::begin(kIf), std::end(kIf));
  }
  static constexpr TRule kMiddle[] = {
      {"convert(varchar(10),", "DATE_FORMAT("},
      {"datediff(day", "timestampdiff(day"},
      {"today(*)", "now()"},
      {"now(*)", "now()"},
      {"charindex(", "locate("},
      {"list(", "group_concat("},
      {" minutes(", " TimeStampDiff(Minute, "},
      {"number(*)", "''"},
  };
  s = ApplyRules(s, std::begin(kMiddle), std::end(kMiddle));
  s = StringDeleteAndAddIn(s, " first ", " limit 1 ", true);
  s = StringDeleteAndAddIn(s, " top 1 ", " limit 1 ", false);
  static constexpr TRule kLast[] = {
      {" as varchar", " as char"},
      {" default autoincrement", " auto_increment"},
      {" sys.syscolumns ", " information_schema.columns "},
      {" tname", " table_name"},
      {" cname", " Column_Name"},
      {" ColType", " Data_Type"},
  };
  s = ApplyRules(s, std::begin(kLast), std::end(kLast));
  return MySqlRowLimit(s);
}

std::string PostgreSql(std::string s) {
  static constexpr TRule kRules[] = {
      {"isnull", "coalesce"}, {" if ", " case when "},   {" endif", " end"},   {"today(*)", "now()"},
      {"now(*)", "now()"},    {"current date", "now()"}, {"locate", "strpos"},
  };
  s = ApplyRules(s, std::begin(kRules), std::end(kRules));
  // Aggregate lists. The text after the keyword is taken whole, however long.
  for (std::size_t at; (at = FindNoCase(s, "list(")) != std::string::npos;) {
    const std::size_t from = at + 5;
    const std::size_t close = s.find(')', from);
    const std::string x = s.substr(from, close == std::string::npos ? std::string::npos : close - from);
    const std::string rest = close == std::string::npos ? std::string() : s.substr(close + 1);
    s = s.substr(0, at) + " array_to_string(array_agg(" + x + "),',','#')" + rest;
  }
  // Minute differences.
  for (std::size_t at; (at = FindNoCase(s, "datediff(minute,")) != std::string::npos;) {
    const std::size_t from = at + 16;
    std::size_t comma = s.find(',', from);
    if (comma == std::string::npos) comma = s.size();
    const std::string a = s.substr(from, comma - from);
    const std::size_t bFrom = comma < s.size() ? comma + 1 : s.size();
    std::size_t close = s.find(')', bFrom);
    if (close == std::string::npos) close = s.size();
    const std::string b = s.substr(bFrom, close - bFrom);
    const std::string rest = close < s.size() ? s.substr(close + 1) : std::string();
    s = s.substr(0, at) + " extract(minute from " + b + "-" + a + ")" + rest;
  }
  return s;
}

}  // namespace

std::string StringDeleteAndAddIn(std::string cxp, const std::string& cxps, const std::string& cxpi,
                                 bool BracketsAreMandatory) {
  if (cxps.empty()) return cxp;
  for (std::size_t at; (at = cxp.find(cxps)) != std::string::npos;) {
    if (cxp.find('(') == std::string::npos) {
      if (BracketsAreMandatory) return cxp;
      cxp = FastStringReplace(cxp, cxps, " ", rfReplaceAll) + " " + cxpi;
      continue;
    }
    cxp.replace(at, cxps.size(), " ");
    int depth = 0;
    std::size_t i = at;
    for (; i < cxp.size(); ++i) {
      if (cxp[i] == '(') ++depth;
      if (cxp[i] == ')' && --depth < 0) break;
    }
    if (i < cxp.size())
      cxp.insert(i, cxpi);
    else
      cxp += cxpi;
  }
  return cxp;
}

std::string SqlSyntaxReplace(const std::string& cstr, TODBCConnection* cdbc) {
  if (cdbc == nullptr) return cstr;
  switch (cdbc->fDBEngineType) {
    case DBT_SYBASE:
      return ReplaceAllNoCase(cstr, "instr(", "locate(");
    case DBT_ORACLE:
      return ReplaceAllNoCase(cstr, " timestamp ", " Date ");
    case DBT_SQLServer:
      return SqlServer(cstr);
    case DBT_MySQL:
      return MySql(cstr);
    case DBT_PostgreSQL:
      return PostgreSql(cstr);
    case DBT_OTHER:
    case DBT_NIL:
      break;
  }
  return cstr;
}

}  // namespace quarnel
