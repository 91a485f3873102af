#include "globaldb.h"

#include "uhDebugEx.h"

namespace quarnel {

std::string UserName;
std::vector<std::string> UserRechte;

namespace {

// The global logging object logObj is created here once the logging unit exists.
void CreateLogObj() {}
void FreeLogObj() {}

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
