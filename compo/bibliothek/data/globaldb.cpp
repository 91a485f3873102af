#include "globaldb.h"

#include "cvIO.h"
#include "oCVLogging.h"
#include "uhDebugEx.h"

namespace quarnel {

std::string UserName;
std::vector<std::string> UserRechte;

namespace {

// The global logging object with its housekeeping thread (which only waits);
// its archives go to the "log" folder beside the program.
void CreateLogObj() {
  logObj = new TLogging(true);
  logObj->init(dCatalogue, mTrace, 0, std::string(), std::string());
  logObj->setLogPath(ExecutablePath() + "log/");
}

// Stops and joins the thread; the buffer, being empty, writes nothing.
void FreeLogObj() {
  delete logObj;
  logObj = nullptr;
}

}  // namespace

void globaldb_Initialize() {
  UserRechte.clear();
  // The debug trace's user filter compares with the logged-in user's name.
  SetDebugExUserNameSource([] { return UserName; });
  CreateLogObj();
}

void globaldb_Finalize() {
  FreeLogObj();
  UserRechte.clear();
  UserName.clear();
  SetDebugExUserNameSource(nullptr);
}

}  // namespace quarnel
