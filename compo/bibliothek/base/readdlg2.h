#pragma once
// Start and exit of the scan dialog unit: the process's random generator
// (std::rand) is seeded from the clock. The unit's image-list form is not needed
// here and is not created.

#include <string>

namespace quarnel {

// The scan folder handed over by the main product; emptied at exit.
extern std::string sScanPathFromKVA;

// Start: seeds std::rand from the clock.
void readdlg2_Initialize();
// Exit: empties sScanPathFromKVA.
void readdlg2_Finalize();

}  // namespace quarnel
