#pragma once
// The script functions' start and exit: the variable string list (ParsMain.h)
// lives from this unit's start to its exit.

#include <string>

namespace quarnel {

extern std::string simShowFunction;
extern std::string simShowLine;
extern std::string simShowError;

// Start: creates VarStringList, empty, and empties all 259 entries of
// VariablenListe.
void SimKOVAFunc_Initialize();
// Exit: frees VarStringList; empties simShowError, simShowLine and
// simShowFunction.
void SimKOVAFunc_Finalize();

}  // namespace quarnel
