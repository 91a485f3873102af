// The script parser's lists over the start and exit of SimKOVAFunc, Parser and
// ParsMain, in their start order and the reverse exit order.

#include <gtest/gtest.h>

#include <string>

#include "ParsMain.h"
#include "Parser.h"
#include "SimKOVAFunc.h"

namespace quarnel {
namespace {

TEST(ParsMainTest, StartCreatesEmptyListsAndExitFreesThem) {
  VariablenListe.fill("v");
  splitVarArray.fill("s");
  tmpVariablenListe.fill("t");

  SimKOVAFunc_Initialize();
  ASSERT_NE(VarStringList, nullptr);
  EXPECT_TRUE(VarStringList->empty());
  for (const std::string& v : VariablenListe) EXPECT_EQ(v, "");

  // The parser finds the list and keeps it; it empties its part of the arrays.
  VarStringList->push_back("kept");
  VariablenListe.fill("v");
  const auto* list = VarStringList.get();
  Parser_Initialize();
  EXPECT_EQ(yylval, YYSType()) << "the parser's value record starts empty";
  EXPECT_EQ(VarStringList.get(), list);
  EXPECT_EQ(VarStringList->size(), 1u);
  EXPECT_EQ(VariablenListe[255], "");
  EXPECT_EQ(VariablenListe[256], "v");
  EXPECT_EQ(splitVarArray[257], "");
  EXPECT_EQ(splitVarArray[258], "s");

  ParsMain_Initialize();
  ASSERT_NE(IncludeListe, nullptr);
  ASSERT_NE(aScriptList, nullptr);
  ASSERT_NE(CheckedIncludeFiles, nullptr);
  EXPECT_TRUE(IncludeListe->empty() && aScriptList->empty() && CheckedIncludeFiles->empty());

  IncludeListe->push_back({"a.inc", "x"});
  ResultVal = tmpxp = tmpxp2 = tmpxp3 = tmpxp4 = "r";
  yylval.Text = "y";
  simShowError = simShowLine = simShowFunction = "e";

  ParsMain_Finalize();
  EXPECT_EQ(IncludeListe, nullptr);
  EXPECT_EQ(aScriptList, nullptr);
  EXPECT_EQ(CheckedIncludeFiles, nullptr);
  for (const auto* table : {&VariablenListe, &tmpVariablenListe, &splitVarArray})
    for (const std::string& v : *table) EXPECT_EQ(v, "");
  Parser_Finalize();
  EXPECT_EQ(ResultVal + tmpxp + tmpxp2 + tmpxp3 + tmpxp4, "");
  EXPECT_EQ(yylval, YYSType());
  EXPECT_NE(VarStringList, nullptr);
  SimKOVAFunc_Finalize();
  EXPECT_EQ(VarStringList, nullptr);
  EXPECT_EQ(simShowError + simShowLine + simShowFunction, "");
}

TEST(ParsMainTest, InitVarListCreatesTheListWhenMissing) {
  VarStringList.reset();
  InitVarList();
  EXPECT_NE(VarStringList, nullptr);
  ParserClearIncludeChache();  // no include cache: nothing to do
  SimKOVAFunc_Finalize();
}

}  // namespace
}  // namespace quarnel
