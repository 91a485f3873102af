/*
 * Keeps the text routines' font description and kerning table. The start resets the font to a
 * 48-high, normal-weight "ARIAL" and replaces any earlier table; the exit frees the table.
 */
#include "RealTTF.h"

#include <utility>

namespace quarnel {

TLogFont RTTF_Font;
TFontKerning* TFK = nullptr;
int32_t Last_ILeading = 0;
int32_t Last_ELeading = 0;

namespace {

constexpr int32_t kNormalWeight = 400;
constexpr uint8_t kDefaultCharSet = 1;
constexpr uint8_t kTrueTypeOnlyPrecision = 7;
constexpr uint8_t kDefaultClipPrecision = 0;
constexpr uint8_t kProofQuality = 2;
constexpr uint8_t kDefaultPitchAnyFamily = 0;

}  // namespace

void RTTF_ResetFont() {
  // Assigning a value-initialised record first zeroes every field not set below, such as width,
  // angles and the style flags.
  RTTF_Font = TLogFont{};
  RTTF_Font.lfHeight = 48;
  RTTF_Font.lfWeight = kNormalWeight;
  RTTF_Font.lfCharSet = kDefaultCharSet;
  RTTF_Font.lfOutPrecision = kTrueTypeOnlyPrecision;
  RTTF_Font.lfClipPrecision = kDefaultClipPrecision;
  RTTF_Font.lfQuality = kProofQuality;
  RTTF_Font.lfPitchAndFamily = kDefaultPitchAnyFamily;
  RTTF_Font.lfFaceName = "ARIAL";
}

TFontKerning::TFontKerning() : SchriftDaten(1) {}

void RealTTF_Initialize() {
  // Frees a table left by an earlier start, so calling the start twice does not leave the old
  // table allocated.
  RealTTF_Finalize();
  RTTF_ResetFont();
  TFK = new TFontKerning();
  Last_ILeading = 0;
  Last_ELeading = 0;
}

// Resets TFK to null as it frees it, so a second exit deletes nothing.
void RealTTF_Finalize() { delete std::exchange(TFK, nullptr); }

}  // namespace quarnel
