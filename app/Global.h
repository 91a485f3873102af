#pragma once
// The catalogue tool's own start section: the run's identifier, the settings
// store's start-up configuration once more (it changes nothing once the store
// is connected), and the four colours of "DESIGNER.INI".

#include <string>

#include "IniFilesEx2.h"

namespace quarnel {

// The colours read from "DESIGNER.INI" section "Optionen" (32-bit $00BBGGRR);
// nothing in this program reads them.
extern TColor MarkColor;     // "Markierungsfarbe", default $FF0000
extern TColor GrayColor;     // "GrayColor", default $808080
extern TColor BackColor;     // "Hintergrundfarbe", default $C0DCC0
extern TColor UseLessColor;  // "Uselessfarbe", default $FFFF

// "yyyymmddhhnnss" of the start followed by a random number below
// 2,000,000,000 in decimal; nothing in this program reads it.
extern std::string GlobalUniqueRunID;

// Start section: seeds the random generator and forms GlobalUniqueRunID; runs
// the store's start-up configuration ("KOVA", "kovamain", the default login,
// no folder) and ignores its result; reads each colour with its default ($1F1C1B
// counts as black), takes the colour of its fallback text when the value is no
// colour, and writes it back, so that the file holds all four. Never stops the
// start: any other failure ends the colour block silently.
void Global_Initialize();

}  // namespace quarnel
