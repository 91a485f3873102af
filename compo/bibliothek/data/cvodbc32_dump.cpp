// Connection dumps that follow a logged database error.
#include "cvodbc32.h"

namespace quarnel {

// The dumps are not built yet: an empty text is not written.
std::string MakeConnectionDump() { return {}; }

std::string DumpOneConnection(TODBCConnection* dbc) { return {}; }

// The server report is not built yet.
void TODBCConnection::LogServerConnectionInfos() {}

}  // namespace quarnel
