#pragma once
// Test seam of the unique-key source (TODBCConnection::UniqueKeyITS).

#include <functional>

namespace quarnel {

// Runs `Hook` on the key-list engines (PostgreSQL, SQLite) between computing a
// key and inserting it into the key table, so that a test can let a second
// connection draw in between. An empty function removes it.
void SetUniqueKeyBeforeInsertForTesting(std::function<void()> Hook);

}  // namespace quarnel
