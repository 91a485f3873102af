/*
 * Tests the path helpers in three groups: case-insensitive resolution of each component of a path
 * against a real temporary tree, conversion between program text (Windows-1252, either slash) and
 * UTF-8 file-system paths, and case-insensitive wildcard matching and listing. Each test builds
 * its own TempDir, so the results depend only on the files it writes there.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

#include "PathResolver.h"
#include "TestSupport.h"

namespace quarnel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFileBytes;

TEST(PathResolver, ResolvesEachComponentWithoutRegardToCase) {
  TempDir dir;
  // The trailing "/" lets each case be appended as a relative tail and the result compared with
  // root plus the expected tail as a single string.
  const std::string root = dir.str() + "/";
  fs::create_directories(dir / "LOG");
  WriteFileBytes(dir / "Data" / "Sub" / "File.TXT", "x");
  // A file "conf" beside a folder "CONF" checks that a match which cannot hold the next component
  // is passed over: "conf/inner" must resolve through CONF.
  WriteFileBytes(dir / "conf", "a file named like the folder below");
  fs::create_directories(dir / "CONF" / "inner");
  // Two folders differing only in case; the "twice" case expects the byte-wise smallest name, and
  // "Twice" sorts before "tWICE" because 'T' (0x54) is below 't' (0x74).
  fs::create_directories(dir / "Twice");
  fs::create_directories(dir / "tWICE");

  struct Case {
    std::string asked, expected;
  } cases[] = {
      {"Data/Sub/File.TXT", "Data/Sub/File.TXT"},        // exact
      {"data/SUB/file.txt", "Data/Sub/File.TXT"},        // other case, nested
      {"log", "LOG"},                                    // one folder, whatever the spelling
      {"Log/dberror.log", "LOG/dberror.log"},            // a new file in an existing folder
      {"DATA/missing/x.TXT", "Data/missing/x.TXT"},      // below a missing folder: as asked
      {"nothing/Data", "nothing/Data"},                  //
      {"conf/inner", "CONF/inner"},                      // a file cannot hold a folder
      {"twice", "Twice"},                                // several matches: smallest name
      {"Data//sub/./File.txt", "Data//Sub/./File.TXT"},  // empty and "." components stay
  };
  // Streaming c.asked names the failing case in the message.
  for (const Case& c : cases) EXPECT_EQ(ResolvePathNoCase(root + c.asked), root + c.expected) << c.asked;

  // After chdir a relative path resolves against the current folder and comes back relative,
  // without any root prefix.
  ASSERT_EQ(::chdir(dir.str().c_str()), 0);
  EXPECT_EQ(ResolvePathNoCase("data/sub/FILE.txt"), "Data/Sub/File.TXT");
  EXPECT_EQ(ResolvePathNoCase(""), "");
}

TEST(PathResolver, ProgramTextMeetsTheFileSystemInOnePlace) {
  TempDir dir;
  WriteFileBytes(dir /
                     "Stra\xC3\x9F"
                     "e" /
                     "\xC3\x84nderung.log",
                 "x");  // UTF-8 on disk

  // Only the separators change; a trailing backslash becomes a trailing slash.
  EXPECT_EQ(NormalizeSlashes("a\\b/c\\"), "a/b/c/");
  // Windows-1252 program text, "\" separators, other ASCII case.
  EXPECT_EQ(FileSystemPath(dir.str() + "\\STRA\xDF"
                                       "E\\\xC4nderung.LOG"),
            dir.str() +
                "/Stra\xC3\x9F"
                "e/\xC3\x84nderung.log");
  // ProgramPath is the reverse direction: UTF-8 file-system bytes to Windows-1252 program text.
  EXPECT_EQ(ProgramPath("/x/\xC3\x84"
                        "b"),
            "/x/\xC4"
            "b");
  EXPECT_THROW(ProgramPath("/x/\xC5\x91"), std::runtime_error);  // U+0151 has no Windows-1252 byte
  // The thrown message is itself program text: the path is converted and the unrepresentable
  // character is written as <U+...>.
  try {
    ProgramPath(
        "/Pr\xC3\xBC"
        "fung/\xC5\x91");
  } catch (const std::runtime_error& e) {
    // The message itself is program text, the character named.
    EXPECT_EQ(std::string(e.what()),
              "Der Pfad enth\xe4lt ein Zeichen, das das Programm nicht darstellen kann: /Pr\xfc"
              "fung/<U+0151>");
  }
  // Everything up to and including the last separator of either kind is kept; a bare name has no
  // folder part and gives "".
  EXPECT_EQ(FolderPart("a\\b/c.txt"), "a\\b/");
  EXPECT_EQ(FolderPart("c.txt"), "");
}

TEST(PathResolver, WildcardMasks) {
  struct Case {
    const char* name;
    const char* mask;
    bool matches;
  } cases[] = {
      {"a.tmp", "*.tmp", true},
      {"B.TMP", "*.tmp", true},
      {"a.tmpx", "*.tmp", false},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"\xC3\x84"
       "c",
       "?c", true},
      {"readme", "*.*", true},
      {"x.y.z", "*.*", true},
      {"readme", "r*.*", true},
      {"log_1.log", "log*.log", true},
      {"log", "log*.log", false},
      {".hidden", "*", true},
      {"aXbXc", "*x*c", true},
      {"abc", "*d", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesMaskNoCase(c.name, c.mask), c.matches) << c.name << " " << c.mask;

  TempDir dir;
  for (const char* n : {"b.tmp", "A.TMP", "c.txt"}) WriteFileBytes(dir / n, "");
  EXPECT_EQ(ListMatchingNoCase(dir.str(), "*.tmp"), (std::vector<std::string>{"A.TMP", "b.tmp"}));
  EXPECT_TRUE(ListMatchingNoCase(dir.str() + "/missing", "*").empty());
}

}  // namespace
}  // namespace quarnel
