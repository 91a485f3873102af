#pragma once
// The data model of a log viewer: the file side (TDoLogFile) and the search,
// filter and pick-list state (TDoLog). The start section creates the global
// doLog, which nothing else uses; the exit section frees it.

#include <memory>
#include <string>
#include <vector>

#include "oCVLogging.h"

namespace quarnel {

class TODBCConnection;
class TDoLog;

// A text list with two indexes (-1: none).
struct TR_List {
  std::vector<std::string> lst;
  bool sorted = false;
  bool ignoreDuplicates = false;
  int fIndex = -1;
  int sIndex = -1;
};

struct TR_Search {
  std::string info;
  std::string addInfo;
  std::string msgId;
  std::string msgCst;
  std::string info3;
  std::string info4;
  int line = 0;
  int lineMax = 0;
  bool isActive = false;
};

struct TR_Filter {
  std::vector<std::string> Free;
  std::vector<bool> levels;
  bool isTimeStart = false;
  bool isTimeEnd = false;
  TLogTime dateStart{};
  TLogTime dateEnd{};
  TLogTime timeStart{};
  TLogTime timeEnd{};
  int counter = 0;
  bool isActive = false;
  std::string sql;
};

struct TR_Lists {
  TR_List dienst;
  TR_List location;
  TR_List key;
  TR_List userW;
  TR_List userP;
  TR_List status;
  TR_List ClassFunc;
};

class TDoLogFile {
 public:
  explicit TDoLogFile(TDoLog* pDoLog);

  TLogBuffer FBuffer;
  TDoLog* FDoLog = nullptr;
  TR_List FLst;
  std::string FPath;
  std::string FlastFile;
  std::vector<std::string> FInhalt;
  int Ffileindex = 0;
  int FfileMax = 0;
};

class TDoLog {
 public:
  TDoLog();
  // Frees the connection when it has one and the ODBC layer is not yet shut
  // down. Never raises.
  ~TDoLog();
  TDoLog(const TDoLog&) = delete;
  TDoLog& operator=(const TDoLog&) = delete;

  std::unique_ptr<TDoLogFile> FLogFile;
  bool FSchnittstelle = false;
  bool FFileIF = false;
  bool FFile = false;
  std::vector<int> FActColWidth;
  std::vector<bool> FActColVisible;
  TODBCConnection* FDBConnect = nullptr;  // owned
  TR_Search searchVar;
  TR_Filter filterVar;
  TR_Lists listen;
};

// A sorted list that ignores duplicates, both indexes -1.
void createSList(TR_List& list);

extern TDoLog* doLog;

void pLogging_Initialize();
void pLogging_Finalize();

}  // namespace quarnel
