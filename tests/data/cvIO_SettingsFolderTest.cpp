/*
 * Checks how GetINIPath picks the folder for a settings keyword. A -I or /i command-line parameter
 * that names an existing absolute folder wins. Otherwise the first KOVA.INI with lines in its
 * [Path] section decides, with the system folder's file taking precedence over those of the
 * start-up and program folders, and the program folder is the last resort. Rejected entries and
 * relative parameters are logged to LOG/dberror.log in the program folder. Answers are cached in
 * GetINIPath_Path as "keyword|folder|source" lines until Clear_GetINIPath_Path or cvIO_Finalize
 * runs, and a store step can turn a parameter into a "group:" form.
 */
#include "cvIO_SettingsFolder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "IniFilesEx2.h"
#include "TestSupport.h"
#include "cvIO.h"
#include "cvUtils.h"
#include "gblINIConst.h"

namespace quarnel::test {
namespace {

// A program folder, a start-up folder and a system settings folder of the test's own.
class SettingsFolders {
 public:
  SettingsFolders() {
    for (const char* d : {"prog", "start", "sys"}) std::filesystem::create_directories(dir_ / d);
    // The program folder is "prog"; CurrentDir makes "start" the start-up folder, and
    // KOVA_SYSCONFDIR points the system settings folder at "sys".
    SetExecutablePathForTesting(str("prog"));
    CurrentDir = str("start");
    setenv("KOVA_SYSCONFDIR", str("sys").c_str(), 1);
    SetCommandLine({});
    Clear_GetINIPath_Path();
  }
  ~SettingsFolders() {
    SetExecutablePathForTesting("");
    // Removing the store step keeps later tests from getting group answers.
    SetGetINIPathStoreStep(nullptr);
    unsetenv("KOVA_SYSCONFDIR");
  }
  std::string root() const { return dir_.path().string(); }
  std::string str(const std::string& rel) const { return (dir_ / rel).string(); }
  std::string folder(const std::string& rel) const { return str(rel) + "/"; }
  void write(const std::string& rel, const std::string& text) const { WriteFileBytes(dir_ / rel, text); }
  std::string errorLog() const { return ReadFileBytes(dir_ / "prog" / "LOG" / "dberror.log"); }

 private:
  TempDir dir_;
};

TEST(cvIO_SettingsFolder, FolderByParameterGeneralFileOrProgramFolder) {
  struct Case {
    const char* what;
    std::vector<std::string> args;             // "@" stands for the test's root folder
    std::map<std::string, std::string> files;  // relative name -> content ("@" as above)
    std::string expected;                      // relative folder, with a trailing "/"
    bool errorLogged;
  };
  // Entries are written with backslashes; the result has them turned into slashes and gets a
  // trailing "/", so RUNTIME=@\a gives <root>/a/.
  const std::string path = "[Path]\r\nRUNTIME=@\\";
  // A general file counts only if it has a line in [Path]. Once it counts, a missing keyword gives
  // the program folder, not the next file. Entries of one character are ignored without a log
  // entry, while drive letters and relative entries are logged. A parameter that names a missing
  // folder falls back to the program folder without any KOVA.INI being read.
  const std::vector<Case> cases = {
      {"nothing given: program folder", {}, {}, "prog/", false},
      {"system folder wins over start-up and program folder",
       {},
       {{"sys/KOVA.INI", path + "a\r\n"},
        {"start/KOVA.INI", path + "b\r\n"},
        {"prog/KOVA.INI", path + "c\r\n"}},
       "a/",
       false},
      {"a general file without lines in Path does not count; name in any case",
       {},
       {{"sys/KOVA.INI", "[Path]\r\n\r\n[Other]\r\nRUNTIME=x\r\n"}, {"start/kova.ini", path + "b\r\n"}},
       "b/",
       false},
      {"an entry of one character does not count",
       {},
       {{"sys/KOVA.INI", "[Path]\r\nRUNTIME=\\\r\n"}},
       "prog/",
       false},
      {"the first qualifying file decides even without the keyword",
       {},
       {{"sys/KOVA.INI", "[Path]\r\nCFG=@\\x\r\n"}, {"prog/KOVA.INI", path + "c\r\n"}},
       "prog/",
       false},
      {"an entry with a drive letter counts as missing",
       {},
       {{"sys/KOVA.INI", "[Path]\r\nRUNTIME=C:\\kova\r\n"}},
       "prog/",
       true},
      {"a relative entry counts as missing",
       {},
       {{"sys/KOVA.INI", "[Path]\r\nRUNTIME=kova\\\r\n"}},
       "prog/",
       true},
      {"parameter with trailing backslash", {"-IRUNTIME:@\\par\\"}, {{"par/x", ""}}, "par/", false},
      {"parameter without trailing separator, name in any case",
       {"/iruntime=@/par"},
       {{"par/x", ""}},
       "par/",
       false},
      {"parameter of a missing folder: program folder, general file not read",
       {"-IRUNTIME:@/missing"},
       {{"sys/KOVA.INI", path + "a\r\n"}},
       "prog/",
       false},
      {"relative parameter counts as a missing folder", {"-IRUNTIME:par"}, {{"par/x", ""}}, "prog/", true},
      {"parameter wins over the general file",
       {"-IRUNTIME:@/par"},
       {{"par/x", ""}, {"sys/KOVA.INI", path + "a\r\n"}},
       "par/",
       false},
  };
  for (const Case& c : cases) {
    SettingsFolders f;
    auto root = [&](std::string s) {
      // Replaces every "@" with the temporary root, so the cases can name absolute paths.
      for (size_t p; (p = s.find('@')) != std::string::npos;) s.replace(p, 1, f.root());
      return s;
    };
    for (const auto& [name, text] : c.files) f.write(name, root(text));
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(root(a));
    SetCommandLine(args);
    EXPECT_EQ(GetINIPath("RUNTIME", "KOVA"), f.root() + "/" + c.expected) << c.what;
    // Only whether anything was logged is compared, not what was logged.
    EXPECT_EQ(!f.errorLog().empty(), c.errorLogged) << c.what;
  }
}

TEST(cvIO_SettingsFolder, CacheKeepsFoldersUntilClearedButParameterIsReadAgain) {
  SettingsFolders f;
  f.write("sys/KOVA.INI", "[Path]\r\nRUNTIME=" + f.str("a") + "\r\n");
  EXPECT_EQ(GetINIPath("RUNTIME", "KOVA"), f.folder("a"));
  ASSERT_EQ(GetINIPath_Path.size(), 1u);
  // The cache line holds the keyword, the folder and the file the folder came from.
  EXPECT_EQ(GetINIPath_Path[0], "RUNTIME|" + f.folder("a") + "|" + f.str("sys") + "/KOVA.INI");

  std::filesystem::remove(f.str("sys/KOVA.INI"));
  // With the file gone, the cached folder is still returned.
  EXPECT_EQ(GetINIPath("RUNTIME", "KOVA"), f.folder("a")) << "cached";
  // RUNTIM is a prefix of RUNTIME, yet it gets its own lookup and the program folder.
  EXPECT_EQ(GetINIPath("RUNTIM", "KOVA"), f.folder("prog")) << "a keyword matches whole";

  f.write("par/x", "");
  // A parameter is looked at on each call even when an answer is cached, and its folder replaces
  // the cached one.
  SetCommandLine({"-IRUNTIME:" + f.str("par")});
  EXPECT_EQ(GetINIPath("RUNTIME", "KOVA"), f.folder("par"));
  SetCommandLine({});
  EXPECT_EQ(GetINIPath("RUNTIME", "KOVA"), f.folder("par")) << "the parameter's folder is cached";
  // The two lines are RUNTIME and RUNTIM; the parameter's answer replaced the first.
  EXPECT_EQ(GetINIPath_Path.size(), 2u) << "one line per keyword";

  Clear_GetINIPath_Path();
  EXPECT_EQ(GetINIPath("RUNTIME", "KOVA"), f.folder("prog"));
  // With neither a file nor a parameter, the source is recorded as "Arbeitsverzeichnis".
  EXPECT_EQ(GetINIPath_Path[0], "RUNTIME|" + f.folder("prog") + "|Arbeitsverzeichnis");
}

TEST(cvIO_SettingsFolder, ARelativeParameterIsLoggedOnce) {
  SettingsFolders f;
  SetCommandLine({"-IRUNTIME:kova"});
  // Each of the three calls falls back to the program folder.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetINIPath("RUNTIME", "KOVA"), f.folder("prog"));
  const std::string log = f.errorLog();
  EXPECT_NE(log.find("Parameter IRUNTIME"), std::string::npos) << log;
  // The first newline is the last character, so the log holds exactly one line.
  EXPECT_EQ(log.find('\n'), log.size() - 1) << log;
}

TEST(cvIO_SettingsFolder, DatabaseStoreTurnsTheParameterIntoAGroup) {
  SettingsFolders f;
  // A folder with a drive letter; the store step below takes it.
  SetCommandLine({"-IZUGANG:C:\\Kova Daten\\"});
  SetGetINIPathStoreStep([](const std::string& P, std::string& Group) {
    // The step gets the folder without its trailing backslash and sets the group name.
    EXPECT_EQ(P, "C:\\Kova Daten");
    Group = "KOVADATEN";
    return true;
  });
  EXPECT_EQ(GetINIPath("ZUGANG", "KOVA"), "group:KOVADATEN|");
  // The cached source is "Parameter I", and the folder part is the group form.
  EXPECT_EQ(GetINIPath_Path[0], "ZUGANG|group:KOVADATEN||Parameter I");
  EXPECT_EQ(GetINIPath("ZUGANG", "KOVA"), "group:KOVADATEN|") << "read back from the cache";
  // Nothing is logged, because the store step accepted the parameter.
  EXPECT_TRUE(f.errorLog().empty());
}

// With the database as primary store and a folder parameter, a known settings
// file is named in the group form; saving it leaves no file of that name in the
// current folder.
TEST(cvIO_SettingsFolder, AFileInTheGroupFormLeavesNoFileInTheCurrentFolder) {
  SettingsFolders f;
  SetCommandLine({"-IRUNTIME:/opt/kova/config"});
  SetGetINIPathStoreStep([](const std::string& P, std::string& Group) {
    Group = "-opt-kova-config";
    return true;
  });
  const std::filesystem::path before = std::filesystem::current_path();
  // The start-up folder becomes the current folder, so a file written under the bare name
  // RUNTIME.INI would show up there.
  std::filesystem::current_path(f.str("start"));
  const std::string file = getINIFile(iniRuntime);
  EXPECT_EQ(file, "group:-opt-kova-config|RUNTIME.INI");
  {
    TIniFileEx2 ini(iniRuntime, false, "");
    ini.WriteString("Active-Directory", "Domain", "klinik");
  }
  std::filesystem::current_path(before);
  // None of the three folders got a file from the write.
  for (const char* d : {"prog", "start", "sys"}) EXPECT_TRUE(std::filesystem::is_empty(f.str(d))) << d;
  SetCommandLine({});
}

TEST(cvIO_SettingsFolder, ExitEmptiesCacheAndAlternativeParameters) {
  SettingsFolders f;
  // With the settings-folder hooks installed, cvIO_Finalize also resets the cache and both
  // alternative parameter strings, as checked below.
  InstallSettingsFolderHooks();
  cvIO_Initialize();
  GetINIPath("RUNTIME", "KOVA");
  GetINIPath_sAltStartParams = "x";
  GetINIPath_sAltStartParams_Backup = "y";
  cvIO_Finalize();
  EXPECT_TRUE(GetINIPath_Path.empty());
  EXPECT_TRUE(GetINIPath_sAltStartParams.empty());
  EXPECT_TRUE(GetINIPath_sAltStartParams_Backup.empty());
  // Removes the hooks again so later tests run without them.
  SetCvIOSettingsFolderHooks({});
}

}  // namespace
}  // namespace quarnel::test
