/*
 * Runs the start section that forms the run identifier, repeats the store's start-up configuration
 * and loads four colours from the designer settings file. The kColours table ties each key to its
 * default, its fallback text and the global it fills, so one loop reads, stores and writes back
 * every colour.
 */
#include "Global.h"

#include <cstdlib>
#include <ctime>
#include <exception>
#include <random>

#include "DesignF.h"
#include "IniFilesEx2DB.h"
#include "gblDatabase.h"
#include "gblINIConst.h"

namespace quarnel {

TColor MarkColor = 0;
TColor GrayColor = 0;
TColor BackColor = 0;
TColor UseLessColor = 0;
std::string GlobalUniqueRunID;

namespace {

struct TDesignerColour {
  const char* key;
  TColor standard;
  const char* fallback;  // the colour text taken when the value is no colour
  TColor* global;
};

const TDesignerColour kColours[] = {
    {"Markierungsfarbe", 0xFF0000, "clRed", &MarkColor},
    {"GrayColor", 0x808080, "clGray", &GrayColor},
    {"Hintergrundfarbe", 0xC0DCC0, "$C0DCC0", &BackColor},
    {"Uselessfarbe", 0xFFFF, "clYellow", &UseLessColor},
};

}  // namespace

void Global_Initialize() {
  std::srand(std::random_device{}());
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S", &tm);
  // The stamp's 14 digits plus the terminator fit within its 16 bytes.
  GlobalUniqueRunID = stamp + std::to_string(std::rand() % 2000000000);

  CheckForStartupInfo("KOVA", "kovamain", DefaultZugangUser(), DefaultZugangPassword(), "");

  try {
    TIniFileEx2 ini(iniDesigner, false, "");
    for (const TDesignerColour& c : kColours) {
      TColor colour;
      // A read that raises falls back to the colour of the fallback text, and that value is stored
      // and written back like any other.
      try {
        colour = ini.ReadColor("Optionen", c.key, c.standard, true);
      } catch (const std::exception&) {
        colour = KOVAStringToColor(c.fallback);
      }
      *c.global = colour;
      ini.WriteColor("Optionen", c.key, colour);
    }
  } catch (const std::exception&) {
    // The colours are a comfort; the start goes on without them.
  }
}

}  // namespace quarnel
