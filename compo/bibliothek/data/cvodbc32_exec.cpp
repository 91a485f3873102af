// Statement execution, commit, the last error and the database logs.
#include "cvodbc32.h"

namespace quarnel {

int TODBCConnection::ODBCExec(const std::string& Statement) { return 0; }

}  // namespace quarnel
