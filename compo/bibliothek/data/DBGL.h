#pragma once
// The connection registry: database connections shared by data-source name.
//
// A caller asks for a connection to a named ODBC data source and gets the open
// connection registered under that name (its use count grows) or a new one,
// opened, prepared for its engine and registered. A request without a name means
// the main database of the login settings (CVDB, db_KOVA). A connection given
// out here is released with CloseGlDBConnection and never deleted by the caller:
// the registry owns every connection it opened, also after its entry has been
// dropped, until the unit's exit section deletes them (after the ODBC layer's
// exit has disconnected them, so that no driver is called again).
//
// Failures to get a connection end in an error message box and an empty
// result; nothing is raised to the caller. All calls come from the main thread.

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cvodbc32.h"

namespace quarnel {

// One registered connection.
struct TConnectionRec {
  std::unique_ptr<TODBCConnection> C;  // the shared connection (owned)
  std::string DBName;                  // the data-source name, trimmed of blanks and TABs
  int UseCount = 1;                    // callers holding it, at least 1
};
using PConnectionRec = TConnectionRec*;
using TConnectionList = std::vector<std::unique_ptr<TConnectionRec>>;

// The registered connections in the order of registration; created by the
// start section, freed (and set to nothing) by the exit section. A request for
// a connection made while it does not exist creates it.
extern std::unique_ptr<TConnectionList> GlConnectionList;

// A broken invariant of the registry (an entry without connection, a registered
// open connection missing from the ODBC layer's list of open connections). It
// stops the operation; its message names the unit "dbgl".
class EAssertionFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

// Gives a shared connection in `C`; false with `C` null when none could be had
// (a message box has then told the user why). User and password are not
// compared with those of an already registered connection.
bool ConnectToDB(TODBCConnection*& C, const std::string& DBName, const std::string& User,
                 const std::string& Passwd);
// The same, returning the connection or null.
TODBCConnection* ConnectToDB2(const std::string& DBName, const std::string& User, const std::string& Passwd);
// Releases one use. The last use removes the entry and deletes the connection.
// Nothing happens for null, for a connection that is not open (its entry and
// count stay) and for a connection the registry does not hold (it is not deleted).
void CloseGlDBConnection(TODBCConnection* C);
// Releases one use without ever deleting the connection: the last use removes
// the entry and the connection stays open and valid (the registry keeps it
// until its exit section). A connection the registry does not hold changes nothing.
void CloseGlDBConnectionForAll(TODBCConnection* C);
// Removes every entry; connections are not deleted here. Once the ODBC layer has
// shut down, the entries are dropped without touching their connections.
void CloseAllDBConnections();
// Index of the newest entry for `DBName` (letter case ignored) whose connection
// is open in the ODBC layer's list; -1 when there is none.
int SearchDBConName(const std::string& DBName);
// Index of the first entry holding `C`; -1 when there is none.
int SearchDBConnection(const TODBCConnection* C);

// The database error message box: lines joined by CR LF — `Msg` (or
// "Datenbankzugriff fehlgeschlagen!"), then from `C` its last driver message,
// "[SQLSTATE] " and the native number, optionally "[" + last statement + "]",
// and the message of `E`. One OK button.
void ShowODBCExcErr(const std::string& Msg, const TODBCConnection* C, const std::exception* E,
                    bool PrintLastStm);
void ShowODBCErr(const std::string& Msg, const TODBCConnection* C, bool PrintLastStm);

// Start section: creates the empty list. Exit section: empties the registry,
// deletes the connections it owns and frees the list. The exit runs after the
// ODBC layer's exit section.
void DBGL_Initialize();
void DBGL_Finalize();

}  // namespace quarnel
