#include "gblINIConst.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "TestSupport.h"
#include "cvIO.h"
#include "cvIO_SettingsFolder.h"
#include "cvUtils.h"

namespace quarnel::test {
namespace {

class KnownFiles {
 public:
  KnownFiles() {
    for (const char* d : {"prog", "start", "sys"}) std::filesystem::create_directories(dir_ / d);
    SetExecutablePathForTesting(str("prog"));
    CurrentDir = str("start");
    setenv("KOVA_SYSCONFDIR", str("sys").c_str(), 1);
    SetCommandLine({});
    Clear_GetINIPath_Path();
  }
  ~KnownFiles() {
    SetExecutablePathForTesting("");
    unsetenv("KOVA_SYSCONFDIR");
  }
  std::string str(const std::string& rel) const { return (dir_ / rel).string(); }
  void write(const std::string& rel, const std::string& text) const { WriteFileBytes(dir_ / rel, text); }

 private:
  TempDir dir_;
};

TEST(gblINIConst, FoldersOfTheKnownFiles) {
  struct Case {
    const char* what;
    bool runtimeParameter;
    bool kovaIni;
    bool designerKvaPath;
  };
  const Case cases[] = {
      {"nothing given", false, false, false},
      {"RUNTIME parameter", true, false, false},
      {"KOVA.INI paths", false, true, false},
      {"DESIGNER.INI names the KVA folder", false, false, true},
  };
  for (const Case& c : cases) {
    KnownFiles f;
    const std::string prog = f.str("prog") + "/";
    std::string runtime = prog;
    std::string zugang = prog;
    std::string kva = prog + "KVA/";
    if (c.runtimeParameter) {
      f.write("rt/x", "");
      SetCommandLine({"-IRUNTIME:" + f.str("rt") + "\\"});
      runtime = f.str("rt") + "/";
    }
    if (c.kovaIni) {
      f.write("start/KOVA.INI", "[Path]\r\nZUGANG=" + f.str("zg") + "\\\r\nINIFILEEX=" + f.str("no") +
                                    "\r\nRUNTIME=" + f.str("rt2") + "\r\n");
      zugang = f.str("zg") + "/";
      runtime = f.str("rt2") + "/";
    }
    if (c.designerKvaPath) {
      f.write("prog/designer.ini", "[Optionen]\r\nKVA-Pfad=" + f.str("kva2") + "\r\n");
      kva = f.str("kva2") + "/";
    }
    EXPECT_EQ(getINIFile(iniRuntime), runtime + "RUNTIME.INI") << c.what;
    EXPECT_EQ(getINIFile(iniCVSCfg), runtime + "KOVACVS.INI") << c.what << ": follows RUNTIME.INI";
    EXPECT_EQ(getINIFile(iniZugang), zugang + "ZUGANG.INI") << c.what;
    EXPECT_EQ(getINIFile(iniFileEX), prog + "INIFILEEX.INI") << c.what << ": always the program folder";
    EXPECT_EQ(getINIFile(iniCfg), prog + "CFG.INI") << c.what;
    EXPECT_EQ(getINIFile(iniRowform), prog + "ROWFORM2.INI") << c.what;
    EXPECT_EQ(getINIFile(iniKova), prog + "KOVA.INI") << c.what;
    EXPECT_EQ(getINIFile(iniFach), kva + "FACHARZTQM.INI") << c.what;
    EXPECT_EQ(getINIFile(iniJahr), kva + "JAHRESBERICHT.INI") << c.what;
    EXPECT_EQ(getINIFile(iniKDS), kva + "KERNDATENSATZ.INI") << c.what;
    EXPECT_EQ(getINIFile(iniNone), "") << c.what;
    EXPECT_EQ(getOnlyINIPath(iniNone), prog) << c.what;
  }
}

TEST(gblINIConst, KvaFolderThatIsNoAbsoluteFolderFallsBack) {
  KnownFiles f;
  f.write("prog/DESIGNER.INI", "[Optionen]\r\nKVA-Pfad=D:\\KVA\\\r\n");
  EXPECT_EQ(getKVAPath(), f.str("prog") + "/KVA/");
  EXPECT_FALSE(ReadFileBytes(f.str("prog/LOG/dberror.log")).empty());
}

TEST(gblINIConst, KindOfAFullFileName) {
  KnownFiles f;
  f.write("zg/x", "");
  SetCommandLine({"-IZUGANG:" + f.str("zg")});
  const std::string prog = f.str("prog") + "/";
  struct Case {
    std::string name;
    TiniSet kind;
  } const cases[] = {
      {f.str("zg") + "/ZUGANG.INI", iniZugang},
      {f.str("ZG") + "\\zugang.ini", iniZugang},  // letter case of folder and name ignored
      {prog + "zugang.ini", iniNone},             // another folder than the resolved one
      {prog + "Runtime.Ini", iniRuntime},
      {prog + "kovacvs.ini", iniCVSCfg},
      {prog + "KVA/kerndatensatz.ini", iniKDS},
      {prog + "OTHER.INI", iniNone},
      {"ZUGANG.INI", iniNone},
  };
  for (const Case& c : cases) EXPECT_EQ(getIniByName(c.name), c.kind) << c.name;
}

TEST(gblINIConst, SettingsObjectByKindReadsTheKnownFile) {
  KnownFiles f;
  f.write("prog/runtime.ini", "[Lizenz]\r\nConnection = abc\r\n");
  TIniFileEx2 ini(iniRuntime, true, "");
  EXPECT_EQ(ini.ReadString("Lizenz", "Connection", ""), "abc");
  EXPECT_EQ(ini.File_Name(), f.str("prog") + "/RUNTIME.INI");
}

}  // namespace
}  // namespace quarnel::test
