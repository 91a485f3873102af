/*
 * Converts colours to and from their texts. A fixed name table is searched in order both ways, an
 * unnamed colour prints as "$" and eight hex digits, and a text that is no name goes through
 * TryStrToInt. System colours carry $FF in the top byte, which makes them negative as int32_t, and
 * ColorToRGB uses that sign to look up the low byte in a fixed palette.
 */
#include "Colors.h"

#include <cstdio>
#include <iterator>

#include "cvConvert.h"
#include "cvString.h"

namespace quarnel {

namespace {

struct TColorName {
  TColor value;
  const char* name;
};

// High byte $FF sets the sign bit, so every Sys(n) is negative; for example, Sys(5) is $FF000005.
constexpr TColor kSystemColor = static_cast<TColor>(0xFF000000u);
constexpr TColor Sys(int index) { return kSystemColor | index; }

// The colour names; ColorToIdent takes the first name with the value asked for.
constexpr TColorName kColorNames[] = {
    {0x000000, "clBlack"},
    {0x000080, "clMaroon"},
    {0x008000, "clGreen"},
    {0x008080, "clOlive"},
    {0x800000, "clNavy"},
    {0x800080, "clPurple"},
    {0x808000, "clTeal"},
    {0x808080, "clGray"},
    {0xC0C0C0, "clSilver"},
    {0x0000FF, "clRed"},
    {0x00FF00, "clLime"},
    {0x00FFFF, "clYellow"},
    {0xFF0000, "clBlue"},
    {0xFF00FF, "clFuchsia"},
    {0xFFFF00, "clAqua"},
    {0xFFFFFF, "clWhite"},
    {0xC0DCC0, "clMoneyGreen"},
    {0xF0CAA6, "clSkyBlue"},
    {0xF0FBFF, "clCream"},
    {0xA4A0A0, "clMedGray"},
    {Sys(10), "clActiveBorder"},
    {Sys(2), "clActiveCaption"},
    {Sys(12), "clAppWorkSpace"},
    {Sys(1), "clBackground"},
    {Sys(15), "clBtnFace"},
    {Sys(20), "clBtnHighlight"},
    {Sys(16), "clBtnShadow"},
    {Sys(18), "clBtnText"},
    {Sys(9), "clCaptionText"},
    {0x20000000, "clDefault"},
    {Sys(27), "clGradientActiveCaption"},
    {Sys(28), "clGradientInactiveCaption"},
    {Sys(17), "clGrayText"},
    {Sys(13), "clHighlight"},
    {Sys(14), "clHighlightText"},
    {Sys(26), "clHotLight"},
    {Sys(11), "clInactiveBorder"},
    {Sys(3), "clInactiveCaption"},
    {Sys(19), "clInactiveCaptionText"},
    {Sys(24), "clInfoBk"},
    {Sys(23), "clInfoText"},
    {Sys(4), "clMenu"},
    {Sys(30), "clMenuBar"},
    {Sys(29), "clMenuHighlight"},
    {Sys(7), "clMenuText"},
    {0x1FFFFFFF, "clNone"},
    {Sys(0), "clScrollBar"},
    {Sys(21), "cl3DDkShadow"},
    {Sys(22), "cl3DLight"},
    {Sys(5), "clWindow"},
    {Sys(6), "clWindowFrame"},
    {Sys(8), "clWindowText"},
};

// Swaps the outer bytes so the palette can be written as RRGGBB: Rgb(0x0078D7) gives $D77800, the
// $00BBGGRR form TColor uses.
constexpr TColor Rgb(unsigned rgb) {
  return static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF));
}

// What the system colours 0..30 resolve to: one fixed light desktop palette,
// since there is no desktop colour scheme here to ask.
constexpr TColor kSystemPalette[] = {
    Rgb(0xC8C8C8), Rgb(0x000000), Rgb(0x99B4D1), Rgb(0xBFCDDB), Rgb(0xF0F0F0), Rgb(0xFFFFFF), Rgb(0x646464),
    Rgb(0x000000), Rgb(0x000000), Rgb(0x000000), Rgb(0xB4B4B4), Rgb(0xF4F7FC), Rgb(0xABABAB), Rgb(0x0078D7),
    Rgb(0xFFFFFF), Rgb(0xF0F0F0), Rgb(0xA0A0A0), Rgb(0x6D6D6D), Rgb(0x000000), Rgb(0x000000), Rgb(0xFFFFFF),
    Rgb(0x696969), Rgb(0xE3E3E3), Rgb(0x000000), Rgb(0xFFFFE1), Rgb(0xB5B5B5), Rgb(0x0066CC), Rgb(0xB9D1EA),
    Rgb(0xD7E4F2), Rgb(0x3399FF), Rgb(0xF0F0F0),
};

}  // namespace

bool ColorToIdent(TColor Color, std::string& Ident) {
  for (const TColorName& c : kColorNames)
    if (c.value == Color) {
      Ident = c.name;
      return true;
    }
  return false;
}

bool IdentToColor(const std::string& Ident, TColor& Color) {
  for (const TColorName& c : kColorNames)
    if (FastUpperCase(Ident) == FastUpperCase(c.name)) {
      Color = c.value;
      return true;
    }
  return false;
}

std::string ColorToString(TColor Color) {
  std::string ident;
  if (ColorToIdent(Color, ident)) return ident;
  char buf[16];
  // Example: $00123456 has no name and prints as "$00123456"; 16 bytes leave room for the 9
  // characters and the terminator.
  std::snprintf(buf, sizeof buf, "$%08X", static_cast<unsigned>(Color));
  return buf;
}

TColor StringToColor(const std::string& S) {
  TColor color;
  if (IdentToColor(S, color)) return color;
  int value;
  if (!TryStrToInt(S, value)) throw EConvertError("'" + S + "' ist kein g\xFCltiger Integerwert");
  // Names win over numbers: a text is parsed as an integer only once no name has matched.
  return value;
}

TColor ColorToRGB(TColor Color) {
  // Any negative value counts as a system colour and is looked up by its low byte alone.
  if (Color >= 0) return Color;
  size_t index = static_cast<size_t>(Color & 0xFF);
  // The palette has 31 entries, so indexes 31..255 give black (0). For example, Sys(13) gives
  // Rgb(0x0078D7).
  return index < std::size(kSystemPalette) ? kSystemPalette[index] : 0;
}

}  // namespace quarnel
