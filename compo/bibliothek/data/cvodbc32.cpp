// Binding of the driver manager, process-wide state of the layer, connections.
#include "cvodbc32.h"

namespace quarnel {

TODBC32EntryPoints ODBC32;
bool LibLoaded = false;
void* ODBCLib = nullptr;
SQLHENV ODBCEnv = SQL_NULL_HENV;
std::vector<TODBCConnection*> ConnectionList;
std::vector<TODBCConnection*> ListOfAllConnection;
bool CVODBC32IsFinalized = false;
bool UseDBErrorLOG = false;
bool MakeConnectionDumpOnException = false;
bool g_bWriteConnectionLog = false;
bool g_bWriteUniqueKeyLOG = false;
bool AutoSQLConverter = false;

const char* const TDatabaseEngineTypeName[6] = {"Sybase SQL Anywhere",  "Oracle",      "MySQL",
                                                "Microsoft SQL-Server", "Postgre-SQL", "Sonstige"};

// First version: the binding is not in place yet.
int LoadODBC32() { throw EodbcOtherExc("Fehler beim Laden der ODBC-32bit Treiber"); }

TODBCConnection::TODBCConnection(const std::string& DataSource, const std::string& UID,
                                 const std::string& PWD, bool SetACAlways0)
    : fDataSource(DataSource), fUID(UID), fPWD(PWD) {
  LoadODBC32();
}

TODBCConnection::~TODBCConnection() = default;

bool TODBCConnection::Connect(bool SetACAlways0) { return false; }
bool TODBCConnection::Disconnect() { return true; }

}  // namespace quarnel
