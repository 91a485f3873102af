// Per-engine set-up at the end of every successful connect.
#include "cvodbc32.h"

namespace quarnel {

void TODBCConnection::ConnectionSetup(bool SetACAlways0) {}

void TODBCConnection::ReplicationCheck() {}

void TODBCConnection::setParameter() {}

// Placeholder until the cursor unit defines it.
void CursorConnectionLost(TODBCNewCursor* Cursor) noexcept {}

}  // namespace quarnel
