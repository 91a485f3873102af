#pragma once
// The barcode reader's debug folder: the folder "debug" beside the program,
// created at start. Nothing in this program writes into it.

#include <string>

namespace quarnel {

// The program folder (with its trailing separator) followed by "\debug"; empty
// before the start.
extern std::string Barcode_DebugPath;

// Start of this unit: makes the folder "debug" beside the program exist (a
// folder of that name in any letter case counts; a missing one is created with
// every missing parent) and sets Barcode_DebugPath. A folder that cannot be
// created is not reported. The unit has no exit work.
void barcodeel_Initialize();

}  // namespace quarnel
