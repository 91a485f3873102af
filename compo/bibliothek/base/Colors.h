#pragma once
// Colours and their texts, as the settings files and the designer unit write
// them: a colour name ("clRed", "clMoneyGreen", "clBtnFace", ...) or a number.
// A colour is 32 bits $00BBGGRR, or a system-colour code ($FF000000 + index)
// that stands for whatever that system colour currently is.

#include <cstdint>
#include <string>

namespace quarnel {

using TColor = int32_t;

// The colour names, compared without regard to ASCII letter case.
bool ColorToIdent(TColor Color, std::string& Ident);
bool IdentToColor(const std::string& Ident, TColor& Color);
// The name of the colour, or "$" and eight upper-case hexadecimal digits.
std::string ColorToString(TColor Color);
// A name, or an integer text (decimal, or "$" and hexadecimal digits; see
// TryStrToInt in cvConvert.h). Raises EConvertError for anything else. System
// colours stay unresolved.
TColor StringToColor(const std::string& S);
// A system colour resolved to its RGB value (a fixed default desktop palette;
// an index outside it gives 0); any other colour unchanged.
TColor ColorToRGB(TColor Color);

}  // namespace quarnel
