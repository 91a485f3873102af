// Per-engine set-up at the end of every successful connect (and reconnect):
// the statements that prepare a new connection for its engine, the SQL Anywhere
// replication check and the switch-off of asynchronous execution.
#include <string>

#include "cvIO.h"
#include "cvodbc32.h"
#include "cvodbc32_cursor.h"

namespace quarnel {

void TODBCConnection::ConnectionSetup(bool SetACAlways0) {
  DeclareCharacterSet();
  if (fDBEngineType == DBT_SYBASE || SetACAlways0)
    ODBCExec("call sa_server_option ('RememberLastStatement' , 'ON')");
  if (fDBEngineType == DBT_SYBASE) ReplicationCheck();
  // Statements of this connection run synchronously; a driver that refuses the
  // option runs them so anyway.
  ODBC32.SQLSetConnectOption(ODBCDBC, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF);
  if (fDBEngineType == DBT_MySQL) {
    ODBCExec("Select @@Global.sql_mode");
    ODBCExec("set @@sql_mode = concat(@@sql_mode, ',PIPES_AS_CONCAT')");
  }
  setParameter();
}

void TODBCConnection::DeclareCharacterSet() {
  if (const std::string statement = ODBCCharacterSetStatement(fDBEngineType); !statement.empty())
    ODBCExec(statement);
}

void TODBCConnection::ReplicationCheck() {
  if (ODBCInt("select count(*) from syssubscription") <= 0) return;
  try {
    fReplicationSegment = static_cast<int>(
        static_cast<std::uint32_t>(ODBCInt("select min(ReplicationSegment) from DBStandorte")));
    fUseReplication = true;
  } catch (...) {
    // A replicating database needs its location table; the connection is not
    // usable without it. The statements that create it are left beside the program.
    fsqlcode = -12;
    fDatabaseOpen = false;
    WriteStrIntoTextFile(ExecutablePath() + "createdbstandorte.sql",
                         "create table DBStandorte(\r\n"
                         "ReplicationSegment integer not null primary key,\r\n"
                         "Location varchar(256));\r\n"
                         "insert into dbstandorte values(xx,'');\r\n"
                         "commit;\r\n");
    throw EodbcOtherExc(
        "Keine Standortinformation verf\xFC"
        "gbar.\r\nEditieren Sie createdbstandorte.sql und f\xFC"
        "hren Sie dies aus.",
        -12);
  }
}

void TODBCConnection::setParameter() {
  switch (fDBEngineType) {
    case DBT_SYBASE:
      ODBCExec("Set Option BLOCKING = OFF");
      try {
        ODBCExec("Set Option BLOCKING_TIMEOUT = 250");
        ODBCExec("Set Option BLOCKING = ON");
      } catch (const TODBCException&) {
        // Waiting for locks is a comfort; the connection works without it.
      }
      break;
    case DBT_ORACLE:
      ODBCExec("Alter session set NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS'");
      ODBCExec("ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,'");
      break;
    case DBT_SQLServer:
      ODBCExec("SET LOCK_TIMEOUT 1000");
      ODBCExec("SET DATEFORMAT ymd");
      break;
    default:
      break;
  }
}

}  // namespace quarnel
