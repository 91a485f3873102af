#pragma once
// Test seams of the unique-key source (TODBCConnection::UniqueKeyITS) and of
// the key-table clean-up at disconnect.

#include <functional>

namespace quarnel {

// Runs `Hook` on the key-list engines (PostgreSQL, SQLite) between computing a
// key and inserting it into the key table, so that a test can let a second
// connection draw in between. An empty function removes it.
void SetUniqueKeyBeforeInsertForTesting(std::function<void()> Hook);

// Runs `Hook` before each key-table probe of the clean-up at disconnect (SQL
// Anywhere, MySQL), so that a test can freeze the server at that moment. An
// empty function removes it.
void SetKeyTableCleanUpProbeHookForTesting(std::function<void()> Hook);

}  // namespace quarnel
