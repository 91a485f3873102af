// Diagnostic texts that complete the database error log after a failed
// statement: the dump of every open connection with the statements of its open
// cursors, and on SQL Anywhere the server's report of connections, locks and last
// statements, fetched over a second connection.
#include <memory>
#include <string>

#include "cvodbc32.h"
#include "cvodbc32_cursor.h"

namespace quarnel {
namespace {

constexpr const char* kCrLf = "\r\n";

// Set while a server report is being built on this thread: a report's own
// connection that meets the multi-user error again must not start a further
// report (and connection).
thread_local bool g_ReportRunning = false;

// Support needs to know which user a connection runs as; the password never
// appears in a dump.
std::string DumpOneConnectionLocked(const TODBCConnection* dbc) {
  if (dbc == nullptr) return {};
  std::string out = "Connection-Name:" + dbc->fDataSource + ", Benutzer:" + dbc->fUID + kCrLf;
  int number = 0;
  for (const TODBCNewCursor* cursor : dbc->ListOfAllCursor)
    out +=
        "Cursor #" + std::to_string(++number) + ", Stm:" + (cursor ? cursor->xpStm : std::string()) + kCrLf;
  return out;
}

}  // namespace

std::string DumpOneConnection(TODBCConnection* dbc) {
  std::lock_guard<std::mutex> lock(ODBCListsMutex());
  return DumpOneConnectionLocked(dbc);
}

std::string MakeConnectionDump() {
  std::string out = std::string(60, '=') + kCrLf + "Connection-Dump Start" + kCrLf;
  {
    std::lock_guard<std::mutex> lock(ODBCListsMutex());
    for (const TODBCConnection* c : ListOfAllConnection) out += kCrLf + DumpOneConnectionLocked(c);
  }
  out += std::string(kCrLf) + "Connection-Dump Ende" + kCrLf;
  return out;
}

std::string TODBCConnection::ODBCStringsAllColumns(const std::string& Statement) {
  std::unique_ptr<TODBCNewCursor> cursor(CreateNewCursor(Statement));
  const int columns = cursor->SpaltenZahl();
  std::string out;
  for (int i = 0; i < columns; ++i) {
    if (i > 0) out += '\t';
    out += cursor->ColumnName(i);
  }
  out += kCrLf;
  while (!cursor->Eof()) {
    for (int i = 0; i < columns; ++i) {
      if (i > 0) out += '\t';
      out += cursor->GetStringData(i);
    }
    out += kCrLf;
    cursor->ODBCNext();
  }
  return out;
}

void TODBCConnection::LogServerConnectionInfos() {
  if (g_ReportRunning) return;
  struct Running {
    Running() { g_ReportRunning = true; }
    ~Running() { g_ReportRunning = false; }
  } running;
  std::string text;
  {
    TODBCConnection second(fDataSource, fUID, fPWD);
    text = std::string(80, '=') + kCrLf +
           "Alle aktuellen Verbindungs-Informationen der Datenbank auf dem SQL-Anywhere-Server" + kCrLf +
           kCrLf;
    text += "Meine Verbindungs-ID     =" + second.ODBCString("select connection_property('number')") + kCrLf;
    text += "Meine Verbindungs-Details=" + second.ODBCString("select connection_property('appinfo')") +
            kCrLf + kCrLf;
    text += "Alle offenen Verbindungen:" + std::string(kCrLf) + second.ODBCStringsAllColumns("sa_conn_info") +
            kCrLf;
    text +=
        "Alle aktiven Sperren/LOCKs:" + std::string(kCrLf) + second.ODBCStringsAllColumns("sa_locks") + kCrLf;
    text += "Die letzten SQL-Statements jeder Verbindung:" + std::string(kCrLf) +
            second.ODBCStringsAllColumns("sa_conn_activity") + kCrLf;
  }
  AppendToDBErrorLog(text, false);
}

}  // namespace quarnel
