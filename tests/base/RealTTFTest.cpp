// The text routines' font description and kerning table over start and exit.

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "RealTTF.h"

namespace quarnel {

void PrintTo(const TLogFont& f, std::ostream* os) {
  *os << "{height " << f.lfHeight << ", width " << f.lfWidth << ", escapement " << f.lfEscapement
      << ", orientation " << f.lfOrientation << ", weight " << f.lfWeight << ", italic " << +f.lfItalic
      << ", underline " << +f.lfUnderline << ", strike-out " << +f.lfStrikeOut << ", charset " << +f.lfCharSet
      << ", out " << +f.lfOutPrecision << ", clip " << +f.lfClipPrecision << ", quality " << +f.lfQuality
      << ", pitch " << +f.lfPitchAndFamily << ", face \"" << f.lfFaceName << "\"}";
}

namespace {

TEST(RealTTFTest, StartSetsTheFontAndCreatesAKerningTableWithOneEmptyEntryExitFreesIt) {
  EXPECT_EQ(RTTF_Font, TLogFont{}) << "nothing before the start";
  EXPECT_EQ(TFK, nullptr);
  // Leftovers that the start must overwrite.
  RTTF_Font = {-12, 7, 900, 900, 700, 1, 1, 1, 2, 3, 4, 5, 6, "Tahoma"};
  Last_ILeading = 3;
  Last_ELeading = 4;

  RealTTF_Initialize();
  const TLogFont arial{48, 0, 0, 0, 400, 0, 0, 0, 1, 7, 0, 2, 0, "ARIAL"};
  EXPECT_EQ(RTTF_Font, arial);
  EXPECT_EQ(Last_ILeading, 0);
  EXPECT_EQ(Last_ELeading, 0);
  ASSERT_NE(TFK, nullptr);
  ASSERT_EQ(TFK->SchriftDaten.size(), 1u);
  const TCharSizeDaten& entry = TFK->SchriftDaten[0];
  EXPECT_EQ(entry.FontName, "");
  EXPECT_EQ(entry.Height, 0);
  ASSERT_EQ(entry.SizeArray.size(), 256u);
  EXPECT_TRUE(std::all_of(entry.SizeArray.begin(), entry.SizeArray.end(), [](int32_t w) { return w == 0; }));

  RTTF_Font.lfHeight = 10;
  RTTF_ResetFont();
  EXPECT_EQ(RTTF_Font, arial) << "the reset gives the same font again";

  RealTTF_Finalize();
  EXPECT_EQ(TFK, nullptr);
}

}  // namespace
}  // namespace quarnel
