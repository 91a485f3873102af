#pragma once
// The product family's TrueType text routines keep a font description and a
// table of character widths per font. Nothing in this program draws with them;
// the start section prepares both all the same.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnel {

// A font description: height and width in logical units (0 = chosen by the
// font mapper), angles in tenths of a degree, weight 0..1000 (400 normal), the
// style flags, the character set, the precisions, the quality, pitch and family
// as their small code numbers, and the face name.
struct TLogFont {
  int32_t lfHeight = 0;
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = 0;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  std::string lfFaceName;

  bool operator==(const TLogFont&) const = default;
};

// The text routines' font: empty before the start; RTTF_ResetFont's values from
// the start on.
extern TLogFont RTTF_Font;

// RTTF_Font := height 48, width 0, escapement 0, orientation 0, weight 400,
// not italic, not underlined, not struck out, character set 1 (default),
// output precision 7 (TrueType only), clip precision 0, quality 2 (proof),
// pitch and family 0, face "ARIAL".
void RTTF_ResetFont();

// The widths of the 256 character codes of one font at one height.
struct TCharSizeDaten {
  std::string FontName;
  int32_t Height = 0;
  std::array<int32_t, 256> SizeArray{};
};

// A kerning table: the character widths per font and height.
class TFontKerning {
 public:
  // A table with one empty entry (no font name, height 0, all widths 0).
  TFontKerning();

  std::vector<TCharSizeDaten> SchriftDaten;
};

// The kerning table, from the start to the exit; null otherwise.
extern TFontKerning* TFK;
// The internal and external leading of the last font measured.
extern int32_t Last_ILeading;
extern int32_t Last_ELeading;

// Start: RTTF_ResetFont; creates TFK; Last_ILeading and Last_ELeading := 0.
void RealTTF_Initialize();
// Exit: frees TFK.
void RealTTF_Finalize();

}  // namespace quarnel
