/*
 * Holds the parser's result texts and token value. The start resets the variable tables through
 * InitVarList, and the exit empties the texts.
 */
#include "Parser.h"

#include "ParsMain.h"

namespace quarnel {

std::string ResultVal;
std::string tmpxp;
std::string tmpxp2;
std::string tmpxp3;
std::string tmpxp4;
YYSType yylval;

void InitVarList() {
  // An existing list is kept, so one created earlier by SimKOVAFunc_Initialize survives with its
  // entries.
  if (!VarStringList) VarStringList = std::make_unique<std::vector<std::string>>();
  for (int i = 0; i <= 255; ++i) VariablenListe[i].clear();
  for (int i = 0; i <= 257; ++i) splitVarArray[i].clear();
}

void Parser_Initialize() { InitVarList(); }

void Parser_Finalize() {
  yylval = YYSType();
  tmpxp4.clear();
  tmpxp3.clear();
  tmpxp2.clear();
  tmpxp.clear();
  ResultVal.clear();
}

}  // namespace quarnel
