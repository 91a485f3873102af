#include "DBGL.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "Cp1252.h"
#include "MessageSeam.h"
#include "cvIO.h"
#include "cvString.h"
#include "gblDatabase.h"

namespace quarnel {

std::unique_ptr<TConnectionList> GlConnectionList;

namespace {

// Connections whose entry was dropped without deleting them (released "for
// all"): they stay valid for whoever still holds them until the exit section.
std::vector<std::unique_ptr<TODBCConnection>> g_Released;

constexpr const char* kOpenFailed =
    "Fehler beim \xD6"
    "ffnen der Verbindung zur Datenbank ";

[[noreturn]] void AssertionFailed(const char* what) {
  throw EAssertionFailed(std::string("Assertion fehlgeschlagen: ") + what + " (dbgl)");
}

// An error message box with one OK button.
void ShowErrorBox(const std::string& text) {
  TDialogRequest request;
  request.dialog = "MessageBox";
  request.kind = mtError;
  request.caption = "Fehler";
  request.text = text;
  request.buttons = MsgButtons({mbOK});
  request.fallbackResult = mrOk;
  AskDialog(request);
}

// Nothing but blanks and control characters.
bool IsBlank(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

bool InLayerList(const TODBCConnection* c) {
  const std::vector<TODBCConnection*> open = ConnectionListSnapshot();
  return std::find(open.begin(), open.end(), c) != open.end();
}

// The connection's handle is the handle of one of the layer's open connections.
bool HandleIsOpen(const TODBCConnection* c) {
  if (c->Handle() == SQL_NULL_HDBC) return false;
  const std::vector<TODBCConnection*> open = ConnectionListSnapshot();
  return std::any_of(open.begin(), open.end(),
                     [c](const TODBCConnection* o) { return o && o->Handle() == c->Handle(); });
}

// The set-up statements a registered connection receives after opening.
void RunRegistrySetup(TODBCConnection& c) {
  switch (c.DBEngineType()) {
    case DBT_SYBASE:
      c.ODBCExec("Set Option BLOCKING = OFF");
      break;
    case DBT_SQLServer:
      c.ODBCExec("SET LOCK_TIMEOUT 1000");
      c.ODBCExec("SET DATEFORMAT ymd");
      break;
    case DBT_ORACLE:
      c.ODBCExec("Alter session set NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS'");
      c.ODBCExec("ALTER SESSION SET NLS_NUMERIC_CHARACTERS = '.,'");
      break;
    default:
      break;
  }
}

std::string ODBCErrText(const std::string& Msg, const TODBCConnection* C, const std::exception* E,
                        bool PrintLastStm) {
  std::string head = Trim(Msg);
  std::string text = head.empty() ? std::string("Datenbankzugriff fehlgeschlagen!") : head;
  auto line = [&text](const std::string& s) { text += "\r\n" + s; };
  if (C) {
    if (!IsBlank(C->sqlmsg())) line(C->sqlmsg());
    const std::string code = std::to_string(C->sqlcode());
    // The SQLSTATE is shown only when it is terminated within its field.
    if (std::memchr(C->sqlstate, '\0', sizeof C->sqlstate))
      line("[" + std::string(C->sqlstate) + "] " + code);
    else
      line(code);
    if (PrintLastStm && !IsBlank(C->sqllastStm())) line("[" + C->sqllastStm() + "]");
  }
  if (E) {
    const std::string what = E->what();
    if (!IsBlank(what)) line(what);
  }
  return text;
}

}  // namespace

int SearchDBConName(const std::string& DBName) {
  if (!GlConnectionList) return -1;
  TConnectionList& list = *GlConnectionList;
  const std::string wanted = AnsiLowerCase(DBName);
  for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
    TConnectionRec* rec = list[static_cast<std::size_t>(i)].get();
    if (!rec) {
      // An entry without record has no name to compare: it is dropped.
      list.erase(list.begin() + i);
      AppendErrorLog("DBGL Zeile 188: DB-Connection ung\xFCltig.");
      continue;
    }
    if (!rec->C) AssertionFailed("Eintrag ohne Verbindung");
    if (AnsiLowerCase(rec->DBName) == wanted && HandleIsOpen(rec->C.get())) return i;
  }
  return -1;
}

int SearchDBConnection(const TODBCConnection* C) {
  if (!GlConnectionList) return -1;
  const TConnectionList& list = *GlConnectionList;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const TConnectionRec* rec = list[i].get();
    if (!rec) continue;
    if (!rec->C) AssertionFailed("Eintrag ohne Verbindung");
    if (rec->C.get() != C) continue;
    if (C->Handle() != SQL_NULL_HDBC && !ConnectionListSnapshot().empty() && !InLayerList(C))
      AssertionFailed("offene Verbindung fehlt in der ConnectionList");
    return static_cast<int>(i);
  }
  return -1;
}

bool ConnectToDB(TODBCConnection*& C, const std::string& DBName, const std::string& User,
                 const std::string& Passwd) {
  C = nullptr;
  std::string name = Trim(DBName);
  std::string user = User;
  std::string password = Passwd;
  if (name.empty()) {
    if (CVDB) {
      name = Trim(CVDB->getDBName(db_KOVA));
      user = CVDB->getDBUser(db_KOVA);
      password = CVDB->getDBPW(db_KOVA);
    }
    if (name.empty()) {
      ShowErrorBox("Es wurde kein Datenbankname angegeben!");
      return false;
    }
  }
  if (!GlConnectionList) GlConnectionList = std::make_unique<TConnectionList>();

  const int found = SearchDBConName(name);
  if (found >= 0) {
    TConnectionRec& rec = *(*GlConnectionList)[static_cast<std::size_t>(found)];
    ++rec.UseCount;
    C = rec.C.get();
    return true;
  }

  // A connection that failed here is never registered; leaving this scope
  // deletes it, which closes what its driver still holds.
  std::unique_ptr<TODBCConnection> conn;
  try {
    conn = std::make_unique<TODBCConnection>(name, user, password, false);
    // A connection that did not open has no engine to prepare.
    if (conn->DatabaseOpen()) RunRegistrySetup(*conn);
  } catch (const std::exception& e) {
    ShowODBCExcErr(kOpenFailed + name, conn.get(), &e, false);
    return false;
  } catch (...) {
    ShowODBCExcErr(kOpenFailed + name, conn.get(), nullptr, false);
    return false;
  }
  if (!conn) {
    ShowErrorBox("Fehler beim Aufbauen der Datenbankverbindung!");
    return false;
  }
  if (!conn->DatabaseOpen()) {
    ShowODBCErr(kOpenFailed + name, conn.get(), false);
    return false;
  }
  conn->SetIsolationLevel(1);
  auto rec = std::make_unique<TConnectionRec>();
  rec->C = std::move(conn);
  rec->DBName = name;
  rec->UseCount = 1;
  C = rec->C.get();
  GlConnectionList->push_back(std::move(rec));
  return true;
}

TODBCConnection* ConnectToDB2(const std::string& DBName, const std::string& User, const std::string& Passwd) {
  TODBCConnection* c = nullptr;
  return ConnectToDB(c, DBName, User, Passwd) ? c : nullptr;
}

namespace {

// Counts one use of entry `i` down; after its last use the entry leaves the list
// and is handed to the caller (null while uses remain).
std::unique_ptr<TConnectionRec> ReleaseUse(int i) {
  TConnectionList& list = *GlConnectionList;
  TConnectionRec& rec = *list[static_cast<std::size_t>(i)];
  if (rec.UseCount > 1) {
    --rec.UseCount;
    return nullptr;
  }
  std::unique_ptr<TConnectionRec> owned = std::move(list[static_cast<std::size_t>(i)]);
  list.erase(list.begin() + i);
  return owned;
}

}  // namespace

void CloseGlDBConnection(TODBCConnection* C) {
  if (!C || !C->DatabaseOpen()) return;
  const int i = SearchDBConnection(C);
  if (i < 0) return;
  // Deleting disconnects; the destructor never raises.
  if (std::unique_ptr<TConnectionRec> owned = ReleaseUse(i)) owned->C.reset();
}

void CloseGlDBConnectionForAll(TODBCConnection* C) {
  const int i = SearchDBConnection(C);
  // A connection the registry does not hold leaves every entry alone.
  if (i < 0) return;
  std::unique_ptr<TConnectionRec> owned = ReleaseUse(i);
  if (owned && owned->C) g_Released.push_back(std::move(owned->C));
}

void CloseAllDBConnections() {
  if (!GlConnectionList) return;
  TConnectionList& list = *GlConnectionList;
  while (!list.empty()) {
    const std::size_t before = list.size();
    TConnectionRec* first = list.front().get();
    if (first && !CVODBC32IsFinalized) {
      first->UseCount = 1;
      CloseGlDBConnectionForAll(first->C.get());
    }
    if (list.size() == before) {
      // Once the ODBC layer has shut down (or for an entry without record) the
      // entry is only dropped; its connection is not touched.
      std::unique_ptr<TConnectionRec> owned = std::move(list.front());
      list.erase(list.begin());
      if (owned && owned->C) g_Released.push_back(std::move(owned->C));
    }
  }
}

void ShowODBCExcErr(const std::string& Msg, const TODBCConnection* C, const std::exception* E,
                    bool PrintLastStm) {
  ShowErrorBox(ODBCErrText(Msg, C, E, PrintLastStm));
}

void ShowODBCErr(const std::string& Msg, const TODBCConnection* C, bool PrintLastStm) {
  ShowODBCExcErr(Msg, C, nullptr, PrintLastStm);
}

void DBGL_Initialize() { GlConnectionList = std::make_unique<TConnectionList>(); }

void DBGL_Finalize() {
  try {
    CloseAllDBConnections();
  } catch (const std::exception&) {
    // A broken entry does not keep the rest from being freed below.
  }
  // The registry owns its connections: deleting them now touches no driver once
  // the ODBC layer's exit has disconnected them, and disconnects any it has not.
  GlConnectionList.reset();
  g_Released.clear();
}

}  // namespace quarnel
