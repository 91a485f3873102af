#pragma once
// The script parser's result texts and its variable-table reset. No script runs
// in this program.

#include <string>

namespace quarnel {

extern std::string ResultVal;
extern std::string tmpxp;
extern std::string tmpxp2;
extern std::string tmpxp3;
extern std::string tmpxp4;

// The value the parser hands on with each token: the token's text. Empty, as
// no script is parsed.
struct YYSType {
  std::string Text;

  bool operator==(const YYSType&) const = default;
};
extern YYSType yylval;

// Creates VarStringList (ParsMain.h) when it does not exist yet and empties the
// entries 0 to 255 of VariablenListe and 0 to 257 of splitVarArray.
void InitVarList();

// Start: InitVarList.
void Parser_Initialize();
// Exit: empties yylval, tmpxp4, tmpxp3, tmpxp2, tmpxp and ResultVal.
void Parser_Finalize();

}  // namespace quarnel
