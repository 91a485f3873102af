#pragma once
// The row-form journal unit of the product family. In this program only its
// start and exit do anything: they create and free the unit's image-list form.

namespace quarnel {

class TFormImages;

// The scan dialog unit (readdlg2.h) has a form of the same name; each unit's
// namespace keeps the two apart.
namespace rowFormJournal {
// The unit's hidden image-list form, from the start to the exit; null otherwise.
extern TFormImages* FormImages;
}  // namespace rowFormJournal

// Start: creates rowFormJournal::FormImages (UnitImages.h), hidden, without
// owner. Needs a widget application.
void rowFormJournal_Initialize();
// Exit: frees it and clears the variable.
void rowFormJournal_Finalize();

}  // namespace quarnel
