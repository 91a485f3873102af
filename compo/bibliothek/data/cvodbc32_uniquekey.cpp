// Unique keys drawn from key tables, and the clean-up of those tables when a
// connection that drew keys disconnects.
#include "cvodbc32.h"

namespace quarnel {

// The key tables are not built yet: nothing to clean up.
void TODBCConnection::CleanUpUniqueKeyTables() {}

}  // namespace quarnel
