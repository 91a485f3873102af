#pragma once
// The logging object: a buffer of log entries written to ZIP archives in the
// program's log folder, the settings for the housekeeping of the database log
// table Log_Event, and the housekeeping thread TLogThread.
//
// The global logObj is created by the start section of globaldb with its
// thread. Nothing adds entries and nothing switches housekeeping on, so the
// thread only waits for the stop request and the buffer stays empty.
//
// The housekeeping thread keeps out of the ODBC layer, which the main thread
// uses: it has its own driver-manager binding, environment and connection
// (oCVLogging_thread.cpp). Only that thread ever calls into its connection.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace quarnel {

class TODBCConnection;

enum TEnumLogLevel {
  mAll = 0,
  mTrace = 1,
  mDebug = 2,
  mDebugInfo = 3,
  mInfo = 4,
  mWarning = 5,
  mPriorityInfo = 6,
  mError = 7,
  mFatalError = 8,
  mOff = 9
};

enum TEnumLogStatus {
  lsNone = 0,
  lsMsg = 1,
  lsConnect = 2,
  lsDelete = 3,
  lsEdit = 4,
  lsDummy1 = 5,
  lsDummy2 = 6,
  lsSelect = 7,
  lsLast = 8
};

// How long an entry stays in Log_Event.
enum TEnumLogCategory {
  clkNone = 0,
  clkNever = 1,
  clkDebug = 2,
  clkStdMaxCount = 3,
  clkStdOlderThan = 4,
  clkOlderThan = 5,
  clkStdDelMaxCount = 6,
  clkStdDelOlderThan = 7,
  clkDelOlderThan = 8
};

// The kind of service that wrote an entry; 0 means none. This program logs as
// dCatalogue (12).
enum TEnumDienst {
  dNone = 0,
  dService1,
  dService2,
  dService3,
  dService4,
  dService5,
  dService6,
  dService7,
  dService8,
  dService9,
  dService10,
  dService11,
  dCatalogue,
  dService13,
  dService14,
  dService15,
  dService16,
  dService17,
  dService18,
  dService19,
  dService20,
  dService21
};

// Text forms of a date-time (SQLDatetime).
enum TConvSQL { dtDateTime = 0, dtTime = 1, dtDate = 2, dtDateTime0 = 3 };

using TLogClock = std::chrono::system_clock;
using TLogTime = TLogClock::time_point;

// One log entry; the comment names the Log_Event column of each field.
struct TLogItem {
  int id = 0;                           // L_Id
  int cfg_Id = 0;                       // L_C_Id
  TLogTime when_At{};                   // L_When_At
  TEnumDienst dType = dNone;            // L_Type
  std::string location;                 // L_Location
  std::string ident;                    // L_Identifier
  std::string sClass;                   // L_Class
  std::string sMethode;                 // L_Methode
  std::string wUser;                    // L_Win_User
  std::string pUser;                    // L_Pgm_User
  TEnumLogLevel level = mAll;           // L_Level
  int prio = 0;                         // L_Priority
  TEnumLogStatus status = lsNone;       // L_Status
  TEnumLogCategory category = clkNone;  // L_Category
  std::string info;                     // L_Info
  std::string iAdd;                     // L_InfoAdd
  std::string iMsg_Id;                  // L_MsgId
  std::string iMsg_Cu;                  // L_MsgCustomer
  std::string iPlus1;                   // L_Plus3
  std::string iPlus2;                   // L_Plus4
};

// A list that owns its entries.
class TLogBuffer {
 public:
  void Add(std::unique_ptr<TLogItem> item) { items_.push_back(std::move(item)); }
  int Count() const { return static_cast<int>(items_.size()); }
  // The entry at `index` (0-based); throws std::out_of_range outside the list.
  TLogItem* getItem(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::unique_ptr<TLogItem>> items_;
};

// `t` moved by whole calendar years (local time).
TLogTime AddLogYears(TLogTime t, int years);
// The present moment as "yymmddhhnnsszzz" (local time).
std::string uDatetime();
// "yyyy-mm-dd hh:nn:ss", "hh:nn:ss", "yyyy-mm-dd" or "yyyy-mm-dd 00:00:00" by
// `pType` (local time), in single quotes with `pisQuot`.
std::string SQLDatetime(TConvSQL pType, bool pisQuot, TLogTime pTime);
// The newest "*.zip" file of `folder` (by file time, letter case ignored) as
// folder + name, or empty when there is none.
std::string SearchNewestZIP(const std::string& folder);
// Reads the first member of the archive `pFilename` into `pText` (emptied
// first), one entry per line. False, with `pText` empty, unless the file exists
// and its first member is named "*.tbl" or "*.log" (any letter case); `pisIf`
// tells whether it is ".tbl". Never raises.
bool fileFromZip(const std::string& pFilename, std::vector<std::string>& pText, bool& pisIf);
// Writes `pText` to the archive pFilename + ".ZIP" with the one member named
// after the base name's file part + ".Log" (lines ending in CR LF), then
// empties `pText`. When that archive does not exist yet and the folder's newest
// "*.zip" is a log archive smaller than 102,400 bytes, the newest one is
// continued: its lines come first and it is replaced under its own name. An
// archive of the same name (two archives within one millisecond) is continued
// the same way, never overwritten. A failure of that merge is ignored; a
// failure to write raises and leaves `pText` and every archive as they were.
void fileToZip(const std::string& pFilename, std::vector<std::string>& pText);

// What the housekeeping thread works with: the login of the database that
// holds Log_Event, the archive folder and the limits.
struct TLogHousekeeping {
  std::string DBName;
  std::string DBUser;
  std::string DBPassword;
  std::string path;          // archive folder, with a trailing separator
  int interval = 3600000;    // milliseconds between passes
  int dataCount = 100000;    // lines per archive
  int stdMaxCount = 100000;  // entry count that starts the count-based steps
  int stdOlderThan = 90;     // days (limit A)
  int olderThan = 90;        // days (limit B)
  TLogTime debugAt{};        // debug entries up to this moment go
  bool neverDelete = false;
  int neverCount = 100000;  // clkNever entries that start their archiving
};

struct TLogThreadState;

// The housekeeping thread. It runs from its creation with housekeeping off, and
// then only waits, checking every 250 ms whether it is to stop; nothing in this
// program switches housekeeping on. The destructor stops it and waits for its
// end, at most kStopWait.
class TLogThread {
 public:
  // How long a stop waits for the thread. A healthy server ends a canceled
  // statement within a fraction of this; a server that does not answer (frozen,
  // cut off) would hold the program's exit for ever.
  static constexpr std::chrono::milliseconds kStopWait{5000};

  TLogThread();
  ~TLogThread();
  TLogThread(const TLogThread&) = delete;
  TLogThread& operator=(const TLogThread&) = delete;

  // Asks the thread to stop, also in the middle of a pass, and returns at once:
  // the pass starts no further step, batch or statement, and a batch whose
  // archive was not written is not deleted. A statement of the pass on the
  // server is ended the way its engine offers, from a connection of its own
  // (MariaDB/MySQL: KILL QUERY of the pass's session; PostgreSQL:
  // pg_cancel_backend of its server process); on other engines it runs to its
  // end. A waiting thread ends at once; a pass ends after the statement or
  // archive write at hand.
  void Terminate();
  // Waits for the end of the thread, at most `limit`; true once it has ended.
  // When it has not and a stop was requested, the thread is given up: it ends
  // by itself once the driver call at hand returns, touching nothing of this
  // object. False at once when called on the thread itself.
  bool WaitFor(std::chrono::milliseconds limit = kStopWait);
  bool Terminated() const;

  // Gives the thread its settings and switches housekeeping on: a pass runs
  // whenever more than `interval` ms have passed since the last one (or the
  // start).
  void SwitchOnHousekeeping(const TLogHousekeeping& settings);

  // One housekeeping pass on a connection of its own (never prompting, never
  // showing a message): takes or refreshes the lease in Log_Semaphore, then
  // archives and deletes old Log_Event rows. The lease is taken over or
  // refreshed in one update that names the time its holder last wrote, so two
  // processes never both hold it. Archived rows are read in L_Id order and
  // deleted by their ids; each step catches its own failures. False when the
  // connection could not be made, the lease could not be read or refreshed, or
  // a stop was requested before the pass; the thread then ends.
  bool HousekeepingPass();
  // True while this process holds the lease.
  bool HoldsLease() const;

 private:
  // Everything the thread touches; the thread holds it too.
  std::shared_ptr<TLogThreadState> state_;
  std::thread thread_;
  bool givenUp_ = false;
};

class TLogging {
 public:
  // Creates the object with its default settings and, with `pWithThread`, a
  // running housekeeping thread. Creates the folder "LOG" in the program folder
  // when missing (a failure to create it is ignored).
  explicit TLogging(bool pWithThread);
  // Stops and joins the thread, writes the buffer, frees the connection it made
  // itself unless the ODBC layer is already shut down. Never raises.
  ~TLogging();
  TLogging(const TLogging&) = delete;
  TLogging& operator=(const TLogging&) = delete;

  // Sets service kind, level and configuration number; location and identifier
  // when given, else the computer name and the program name; then EraseZip.
  void init(TEnumDienst pType, TEnumLogLevel pLevel, int pCfgId, const std::string& pLocation,
            const std::string& pIdentifier);
  // Archives the buffered entries under logPath + "log_" + uDatetime() and
  // empties the buffer; an empty buffer writes nothing.
  void WriteBufferToFile();
  // With dataDelete years set: deletes the loose log files "log_*.Log" of
  // logPath whose file time lies more than dataDelete years back.
  void EraseZip();

  // One archive line of an entry: its twenty values TAB-separated, the last six
  // texts folded into one line.
  static std::string ItemToLine(const TLogItem& item);

  TEnumLogLevel logLevel() const { return FlogLevel; }
  void setLogLevel(TEnumLogLevel v) { FlogLevel = v; }
  const std::string& logPath() const { return FPath; }
  void setLogPath(const std::string& v) { FPath = v; }
  const std::string& userName() const { return FuserName; }
  void setUserName(const std::string& v) { FuserName = v; }
  const std::string& location() const { return Flocation; }
  void setLocation(const std::string& v) { Flocation = v; }
  const std::string& identifier() const { return Fidentifier; }
  void setIdentifier(const std::string& v) { Fidentifier = v; }
  int cfg_ID() const { return Fcfg_ID; }
  void setCfg_ID(int v) { Fcfg_ID = v; }
  TEnumDienst appType() const { return FappType; }
  void setAppType(TEnumDienst v) { FappType = v; }
  const std::string& winUser() const { return FwinUser; }
  void setWinUser(const std::string& v) { FwinUser = v; }
  bool isActiveDB() const { return FDBAvtive; }
  bool isDeleteEnabled() const { return FDeleteEnabled; }
  int interval() const { return Finterval; }
  int dataCount() const { return FdataCount; }
  int stdMaxCount() const { return FstdMaxCount; }
  int stdOlderThan() const { return FstdOlderThan; }
  int olderThan() const { return FolderThan; }
  TLogTime debugAt() const { return FdebugAt; }
  bool isNeverDelete() const { return FNeverDelete; }
  int neverCount() const { return FneverCount; }
  int dataDelete() const { return FdataDelete; }
  void setDataDelete(int v) { FdataDelete = v; }
  TLogBuffer& Buffer() { return FBuffer; }
  TLogThread* LogThread() const { return FLogThread.get(); }

 private:
  std::unique_ptr<TLogThread> FLogThread;
  TLogBuffer FBuffer;
  TODBCConnection* FDBConnect = nullptr;
  bool FDBConnectSelfCreated = false;
  TEnumLogLevel FlogLevel = mInfo;
  std::string FPath;
  std::string FuserName;
  std::string Flocation;
  std::string Fidentifier;
  int Fcfg_ID = 0;
  TEnumDienst FappType = dNone;
  std::string FwinUser;
  bool FDBAvtive = false;
  bool FDeleteEnabled = false;
  int Finterval = 3600000;
  int FdataCount = 100000;
  int FstdMaxCount = 100000;
  int FstdOlderThan = 90;
  int FolderThan = 90;
  TLogTime FdebugAt{};
  bool FNeverDelete = false;
  int FneverCount = 100000;
  int FdataDelete = 0;
  std::string FDBName;
  std::string FDBUser;
  std::string FDBPassword;
};

// The global logging object; created and freed by globaldb's start and exit.
extern TLogging* logObj;

// Stops logObj's housekeeping thread and waits for its end, at most
// TLogThread::kStopWait (see TLogThread::Terminate). The program calls it
// before the ODBC layer's exit; calling it again, or without logObj or thread,
// does nothing.
void StopLogThread();

// Test seams. The probe is called on the housekeeping's thread at
// "lease-read" (before the update that takes the lease over), "batch-read" (a
// batch of rows read, not yet deleted), "archived" (a batch archived and its
// deletion committed) and "statement" (a statement marked as running, about to
// go to the driver). The count tells how many of the housekeeping's threads
// (passes' threads, and those that cancel a statement) are still running.
void SetLogHousekeepingProbeForTesting(std::function<void(const char* point)> probe);
int RunningLogThreadsForTesting();

}  // namespace quarnel
