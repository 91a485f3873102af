#pragma once
// Start and exit of the scan dialog unit: the process's random generator
// (std::rand) is seeded from the clock, and the unit's image-list form lives
// from the start to the exit.

#include <string>

namespace quarnel {

class TFormImages;

// The scan folder handed over by the main product; emptied at exit.
extern std::string sScanPathFromKVA;

// The row-form journal unit (rowFormJournal.h) has a form of the same name;
// each unit's namespace keeps the two apart.
namespace readdlg2 {
// The unit's hidden image-list form, from the start to the exit; null otherwise.
extern TFormImages* FormImages;
}  // namespace readdlg2

// Start: seeds std::rand from the clock; creates readdlg2::FormImages
// (UnitImages.h), hidden, without owner. Needs a widget application.
void readdlg2_Initialize();
// Exit: frees readdlg2::FormImages (clearing the variable) and empties
// sScanPathFromKVA.
void readdlg2_Finalize();

}  // namespace quarnel
