#pragma once
// The designer unit's program folder. Its colour-text conversion (a colour name
// or number, with $1F1C1B read as black) is Kova_Color of the data library
// (IniFilesEx2.h).

#include <string>

namespace quarnel {

// The program folder with a trailing separator; ".\" before the start, empty
// after the exit.
extern std::string KVAPath;

// Start: KVAPath := ExecutablePath().
void DesignF_Initialize();
// Exit: empties KVAPath.
void DesignF_Finalize();

}  // namespace quarnel
