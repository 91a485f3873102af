// Rewriting of statements into the engines' dialects, and the switch that makes
// execution and cursor opening pass every statement through it.
#include <memory>

#include "OdbcStubControl.h"
#include "cvodbc32_TestFixture.h"
#include "cvodbc32_cursor.h"
#include "cvodbc32_dialect.h"

namespace quarnel::test {
namespace {

class DialectTest : public OdbcLayerTest {
 protected:
  // A connection of the scripted library; the engine is set per case.
  std::string Rewrite(TDatabaseEngineType engine, const std::string& statement) {
    if (!conn_) conn_ = std::make_unique<TODBCConnection>("codes", "dba", "sql");
    conn_->fDBEngineType = engine;
    return SqlSyntaxReplace(statement, conn_.get());
  }
  OdbcStub stub;
  std::unique_ptr<TODBCConnection> conn_;
};

struct RewriteCase {
  TDatabaseEngineType engine;
  const char* in;
  const char* out;
};

TEST_F(DialectTest, RulesOfEachEngine) {
  const RewriteCase cases[] = {
      {DBT_SYBASE, "select INSTR(a,'x') from t", "select locate(a,'x') from t"},
      {DBT_ORACLE, "create table t (d TimeStamp )", "create table t (d Date )"},
      // SQL Server
      {DBT_SQLServer, "select a || b from t", "select a + b from t"},
      {DBT_SQLServer, "select SUBSTR(a,1,2), length(a), now(*), now(), locate('x',a) from t",
       "select substring(a,1,2), len(a), getdate(), getdate(), charindex('x',a) from t"},
      {DBT_SQLServer, "create table t (nr int not null default autoincrement, d timestamp )",
       "create table t (nr int identity(1,1) primary key clustered, d DateTime )"},
      {DBT_SQLServer, "create table t (nr int primary key default autoincrement)",
       "create table t (nr int identity(1,1) primary key clustered)"},
      // The auto-numbering rules need the keyword in lower case somewhere.
      {DBT_SQLServer, "create table t (nr int NOT NULL DEFAULT AUTOINCREMENT)",
       "create table t (nr int NOT NULL DEFAULT AUTOINCREMENT)"},
      // MySQL
      {DBT_MySQL, "call sa_conn_info()", "show full processlist"},
      {DBT_MySQL, "select @@spid, IsNull(a,0), current date, current timestamp, dateformat(d,'x') from t",
       "select CONNECTION_ID(), ifnull(a,0), now(), current_TimeStamp, date_format(d,'x') from t"},
      {DBT_MySQL, "select (if a then b else c endif) from t", "select (if( a , b , c ) ) from t"},
      {DBT_MySQL, "select (CASE WHEN a then b else c end) from t",
       "select (CASE WHEN a then b else c end) from t"},
      {DBT_MySQL, "select convert(varchar(10),d), datediff(day,a,b), today(*), now(*) from t",
       "select DATE_FORMAT(d), timestampdiff(day,a,b), now(), now() from t"},
      {DBT_MySQL, "select charindex('x',a), list(b), number(*) from t",
       "select locate('x',a), group_concat(b), '' from t"},
      {DBT_MySQL, "select a minutes(b,c) from t", "select a TimeStampDiff(Minute, b,c) from t"},
      {DBT_MySQL, "select * from t where a in (select first b from u)",
       "select * from t where a in (select b from u limit 1 )"},
      {DBT_MySQL, "select first b from u", "select first b from u"},
      {DBT_MySQL, "select top 1 b from u", "select b from u  limit 1 "},
      {DBT_MySQL, "select top 5 x from t", "select x from t limit 5"},
      {DBT_MySQL, "select top x from t", "select top x from t"},
      {DBT_MySQL, "select cast(a as varchar(5)) from t", "select cast(a as char(5)) from t"},
      {DBT_MySQL, "create table t (nr int default autoincrement)", "create table t (nr int auto_increment)"},
      {DBT_MySQL, "select tname, cname, coltype from sys.syscolumns where 1=1",
       "select table_name, Column_Name, Data_Type from information_schema.columns where 1=1"},
      // PostgreSQL
      {DBT_PostgreSQL,
       "select isnull(a,0), if a=1 then 2 else 3 endif, today(*), now(*), current date from t",
       "select coalesce(a,0), case when a=1 then 2 else 3 end, now(), now(), now() from t"},
      {DBT_PostgreSQL, "select locate(a,'x') from t", "select strpos(a,'x') from t"},
      {DBT_PostgreSQL, "select list(name) from t", "select  array_to_string(array_agg(name),',','#') from t"},
      {DBT_PostgreSQL, "select LIST(a), list(b) from t",
       "select  array_to_string(array_agg(a),',','#'),  array_to_string(array_agg(b),',','#') from t"},
      {DBT_PostgreSQL, "select datediff(minute,a,b) from t", "select  extract(minute from b-a) from t"},
      // No rules.
      {DBT_OTHER, "select isnull(a,0), a || b, top 5 from t", "select isnull(a,0), a || b, top 5 from t"},
      {DBT_NIL, "select list(a) from t", "select list(a) from t"},
  };
  for (const RewriteCase& k : cases) {
    SCOPED_TRACE(k.in);
    EXPECT_EQ(Rewrite(k.engine, k.in), k.out);
  }
  EXPECT_EQ(SqlSyntaxReplace("select a || b", nullptr), "select a || b");
}

TEST_F(DialectTest, LongTailsAreKeptWhole) {
  const std::string tail(20000, 'x');
  EXPECT_EQ(Rewrite(DBT_MySQL, "select top 3 a from t where b='" + tail + "'"),
            "select a from t where b='" + tail + "' limit 3");
  const std::string big(1100000, 'y');
  EXPECT_EQ(Rewrite(DBT_PostgreSQL, "select list(a) from t where b='" + big + "'"),
            "select  array_to_string(array_agg(a),',','#') from t where b='" + big + "'");
  // Unclosed brackets after the keywords keep everything after them.
  EXPECT_EQ(Rewrite(DBT_PostgreSQL, "select list(a from t"),
            "select  array_to_string(array_agg(a from t),',','#')");
  EXPECT_EQ(Rewrite(DBT_PostgreSQL, "select datediff(minute,a"), "select  extract(minute from -a)");
}

TEST(StringDeleteAndAddIn, KeywordsMoveToTheEndOfTheirBracket) {
  EXPECT_EQ(StringDeleteAndAddIn("select (select first a from (select b from c) x) y from z", " first ",
                                 " limit 1 ", true),
            "select (select a from (select b from c) x limit 1 ) y from z");
  EXPECT_EQ(StringDeleteAndAddIn("select first a from t where b in (1)", " first ", "!", true),
            "select a from t where b in (1)!");
  EXPECT_EQ(StringDeleteAndAddIn("select FIRST a from (t)", " first ", "!", true), "select FIRST a from (t)");
  EXPECT_EQ(StringDeleteAndAddIn("a top 1 b top 1 c", " top 1 ", "L", false), "a b c L");
}

TEST_F(DialectTest, TheSwitchRewritesExecutedAndOpenedStatements) {
  stub.setDbmsName("MySQL");
  stub.resultFor("select ifnull(a,0) from t").column("a", SQL_INTEGER, 10).row({"7"});
  TODBCConnection c("codes", "dba", "sql");
  stub.clearJournal();
  c.ODBCExec("update t set a = isnull(a,0)");
  AutoSQLConverter = true;
  c.ODBCExec("update t set a = isnull(a,0)");
  EXPECT_EQ(c.ODBCInt("select isnull(a,0) from t"), 7);
  AutoSQLConverter = false;
  EXPECT_EQ(stub.statements(),
            (std::vector<std::string>{"update t set a = isnull(a,0)", "update t set a = ifnull(a,0)",
                                      "select ifnull(a,0) from t"}));
}

}  // namespace
}  // namespace quarnel::test
