#pragma once
// The designer unit: the program folder it works in, and its reading of colour
// texts.

#include <string>

#include "Colors.h"

namespace quarnel {

// The program folder with a trailing separator; ".\" before the start, empty
// after the exit.
extern std::string KVAPath;

// A colour text (a colour name or a number, StringToColor) as a colour, except
// that a colour whose RGB value (system colours resolved, ColorToRGB) is $1F1C1B
// gives black (0); any other colour comes back as converted, a system colour
// unresolved. Raises EConvertError for a text that is neither a name nor a
// number, the empty text included.
TColor KOVAStringToColor(const std::string& xp);

// Start: KVAPath := ExecutablePath().
void DesignF_Initialize();
// Exit: empties KVAPath.
void DesignF_Finalize();

}  // namespace quarnel
