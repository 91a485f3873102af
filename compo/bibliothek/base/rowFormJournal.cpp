#include "rowFormJournal.h"

#include <utility>

#include "UnitImages.h"

namespace quarnel {

TFormImages* rowFormJournal::FormImages = nullptr;

void rowFormJournal_Initialize() { delete std::exchange(rowFormJournal::FormImages, new TFormImages()); }

void rowFormJournal_Finalize() { delete std::exchange(rowFormJournal::FormImages, nullptr); }

}  // namespace quarnel
