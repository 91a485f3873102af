#include "globaldb.h"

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
  CreateLogObj();
}

void globaldb_Finalize() {
  FreeLogObj();
  UserRechte.clear();
  UserName.clear();
}

}  // namespace quarnel
