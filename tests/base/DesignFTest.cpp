// The designer unit: its program folder over start and exit, and its reading
// of colour texts.

#include <gtest/gtest.h>

#include "DesignF.h"
#include "TestSupport.h"
#include "cvConvert.h"
#include "cvIO.h"

namespace quarnel {
namespace {

TEST(DesignFTest, KVAPathIsTheProgramFolderBetweenStartAndExit) {
  EXPECT_EQ(KVAPath, ".\\");
  test::TempDir dir;
  SetExecutablePathForTesting(dir.str());
  DesignF_Initialize();
  EXPECT_EQ(KVAPath, dir.str() + "/");
  DesignF_Finalize();
  EXPECT_EQ(KVAPath, "");
  SetExecutablePathForTesting("");
}

TEST(DesignFTest, ColourTextsAreNamesOrNumbersAndTheDesignersDarkGreyIsBlack) {
  constexpr TColor kBtnFace = static_cast<TColor>(0xFF00000F);
  const struct {
    const char* text;
    TColor colour;
  } cases[] = {
      {"$1F1C1B", 0},
      {"$001F1C1B", 0},
      {"2038811", 0},  // $1F1C1B in decimal
      {"clRed", 0x0000FF},
      {"CLRED", 0x0000FF},
      {"clMoneyGreen", 0xC0DCC0},
      {"$00FF00", 0x00FF00},
      {"255", 0xFF},
      {"-1", -1},
      // Only the whole value counts: a colour with the same low three bytes
      // is not black.
      {"$011F1C1B", 0x011F1C1B},
      {"$1F1C1C", 0x1F1C1C},
      // A system colour stays unresolved.
      {"clBtnFace", kBtnFace},
      {"$FF00000F", kBtnFace},
  };
  for (const auto& c : cases) EXPECT_EQ(KOVAStringToColor(c.text), c.colour) << c.text;

  for (const char* text : {"", "red", "clRedd", "$", "$1F1C1G", "12.5", "0x1F1C1B", "$100000000"})
    EXPECT_THROW(KOVAStringToColor(text), EConvertError) << '"' << text << '"';
}

}  // namespace
}  // namespace quarnel
