/*
 * Defines the parser's shared variable tables and lists. ParsMain_Initialize creates the include
 * cache, the script list and the checked-include set. ParsMain_Finalize clears the cache and then
 * frees all three.
 */
#include "ParsMain.h"

namespace quarnel {

TVarArray VariablenListe;
TVarArray tmpVariablenListe;
TVarArray splitVarArray;
std::unique_ptr<std::vector<std::string>> VarStringList;
std::unique_ptr<std::vector<TIncludeListItem>> IncludeListe;
std::unique_ptr<std::vector<std::string>> aScriptList;
std::unique_ptr<std::set<std::string>> CheckedIncludeFiles;

void ParserClearIncludeChache() {
  if (IncludeListe) IncludeListe->clear();
}

void ParsMain_Initialize() {
  IncludeListe = std::make_unique<std::vector<TIncludeListItem>>();
  aScriptList = std::make_unique<std::vector<std::string>>();
  CheckedIncludeFiles = std::make_unique<std::set<std::string>>();
}

void ParsMain_Finalize() {
  ParserClearIncludeChache();
  IncludeListe.reset();
  aScriptList.reset();
  CheckedIncludeFiles.reset();
  // The tables are fixed-size arrays, so they are emptied entry by entry rather than freed.
  VariablenListe.fill(std::string());
  tmpVariablenListe.fill(std::string());
  splitVarArray.fill(std::string());
}

}  // namespace quarnel
