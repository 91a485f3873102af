#include "pLogging.h"

#include "cvodbc32.h"

namespace quarnel {

TDoLog* doLog = nullptr;

void createSList(TR_List& list) {
  list.lst.clear();
  list.sorted = true;
  list.ignoreDuplicates = true;
  list.fIndex = -1;
  list.sIndex = -1;
}

TDoLogFile::TDoLogFile(TDoLog* pDoLog) : FDoLog(pDoLog) { FLst.fIndex = -1; }

TDoLog::TDoLog() : FLogFile(std::make_unique<TDoLogFile>(this)), FSchnittstelle(true) {
  createSList(listen.dienst);
  createSList(listen.location);
  createSList(listen.key);
  createSList(listen.userW);
  createSList(listen.userP);
  createSList(listen.status);
  createSList(listen.ClassFunc);
}

TDoLog::~TDoLog() {
  // After the ODBC layer's exit its handles are gone; the connection is then
  // left as it is.
  if (FDBConnect && !CVODBC32IsFinalized) delete FDBConnect;
  FDBConnect = nullptr;
}

void pLogging_Initialize() { doLog = new TDoLog(); }

void pLogging_Finalize() {
  delete doLog;
  doLog = nullptr;
}

}  // namespace quarnel
