#pragma once
// The script parser's lists: the variable tables, the include cache and the
// script lists. No script runs in this program; the start creates the lists
// empty and the exit frees them.

#include <array>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quarnel {

// One cached include file.
struct TIncludeListItem {
  std::string FileName;
  std::string Content;
};

// Variable tables, indexes 0 to 258.
using TVarArray = std::array<std::string, 259>;
extern TVarArray VariablenListe;
extern TVarArray tmpVariablenListe;
extern TVarArray splitVarArray;

// The variable string list; created by SimKOVAFunc_Initialize (or InitVarList)
// and freed by SimKOVAFunc_Finalize.
extern std::unique_ptr<std::vector<std::string>> VarStringList;

extern std::unique_ptr<std::vector<TIncludeListItem>> IncludeListe;
extern std::unique_ptr<std::vector<std::string>> aScriptList;
// Sorted, duplicates ignored.
extern std::unique_ptr<std::set<std::string>> CheckedIncludeFiles;

// When the include cache exists, releases every entry and empties it.
void ParserClearIncludeChache();

// Start: creates IncludeListe, aScriptList and CheckedIncludeFiles, empty.
void ParsMain_Initialize();
// Exit: ParserClearIncludeChache; frees the three lists; empties the three
// variable tables.
void ParsMain_Finalize();

}  // namespace quarnel
