/*
 * Creates the variable string list and empties the variable table at start; the exit frees the
 * list and empties the three show texts.
 */
#include "SimKOVAFunc.h"

#include "ParsMain.h"

namespace quarnel {

std::string simShowFunction;
std::string simShowLine;
std::string simShowError;

void SimKOVAFunc_Initialize() {
  // Replaces any list that already exists, so entries from an earlier start are lost.
  VarStringList = std::make_unique<std::vector<std::string>>();
  VariablenListe.fill(std::string());
}

void SimKOVAFunc_Finalize() {
  VarStringList.reset();
  simShowError.clear();
  simShowLine.clear();
  simShowFunction.clear();
}

}  // namespace quarnel
