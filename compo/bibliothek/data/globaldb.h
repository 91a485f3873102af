#pragma once
// The logged-in user: name and rights, and the global logging object.

#include <string>
#include <vector>

namespace quarnel {

// The name of the logged-in user; nothing in this program assigns it, so it
// stays empty (the debug trace's user filter compares with it).
extern std::string UserName;
// The user's rights; nothing in this program uses them.
extern std::vector<std::string> UserRechte;

// Start: empties the rights list, then creates the logging object. Exit: frees
// the logging object, empties the rights list and the user name.
void globaldb_Initialize();
void globaldb_Finalize();

}  // namespace quarnel
