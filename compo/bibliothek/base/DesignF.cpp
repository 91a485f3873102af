/*
 * Holds the designer unit's program folder, set at start and cleared at exit, and reads colour
 * texts, mapping one colour to black.
 */
#include "DesignF.h"

#include "cvIO.h"

namespace quarnel {

std::string KVAPath = ".\\";

namespace {

constexpr TColor kReadAsBlack = 0x1F1C1B;

}  // namespace

TColor KOVAStringToColor(const std::string& xp) {
  const TColor color = StringToColor(xp);
  // The comparison is made after ColorToRGB, so a system colour that resolves to this value is
  // mapped too.
  return ColorToRGB(color) == kReadAsBlack ? 0 : color;
}

void DesignF_Initialize() { KVAPath = ExecutablePath(); }

void DesignF_Finalize() { KVAPath.clear(); }

}  // namespace quarnel
