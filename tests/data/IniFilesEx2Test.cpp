#include "IniFilesEx2.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "ChildProcess.h"
#include "TestSupport.h"
#include "Waiting.h"
#include "cvIO.h"

namespace quarnel::test {
namespace {

// Parses `text` into an in-memory INI and renders it back as one CR LF text.
std::string Roundtrip(const std::string& text, bool trim) {
  TIniFileEx2 ini("", text, true, "", trim);
  return ini.GetText();
}

TEST(MemIniFileEXTest, ParsingAndRendering) {
  struct Case {
    const char* what;
    bool trim;
    std::string text;
    std::string rendered;
  };
  const Case cases[] = {
      {"names and values trimmed, inner blank kept", true, "[S]\r\n \t key \t= \tvalue one\t \r\n",
       "[S]\r\nkey=value one\r\n\r\n"},
      {"comments after blanks, empty and TAB lines dropped; other control characters stay", true,
       "[S]\r\n   ; note\r\n\r\n\t\r\n\x01\r\nk=v\r\n", "[S]\r\n\x01\r\nk=v\r\n\r\n"},
      {"two '=' and a leading '='", true, "[S]\r\na = b = c\r\n=x\r\n", "[S]\r\na=b = c\r\n=x\r\n\r\n"},
      {"lines before the first header are lost", true, "k=v\r\n[S]\r\nx=1\r\n", "[S]\r\nx=1\r\n\r\n"},
      {"no header at all renders nothing", true, "k=v\r\nl=w\r\n", ""},
      {"blanks in brackets, empty name, unclosed bracket", true, "[ A b ]\r\n[]\r\n[abc\r\n",
       "[A b]\r\n\r\n[]\r\n[abc\r\n\r\n"},
      {"equal headers stay two sections", true, "[S]\r\na=1\r\n[s]\r\na=2\r\n",
       "[S]\r\na=1\r\n\r\n[s]\r\na=2\r\n\r\n"},
      {"LF and CR line ends, no final line end", true, "[S]\na=1\rb=2", "[S]\r\na=1\r\nb=2\r\n\r\n"},
      {"outside strip mode empty and comment lines stay untrimmed", false, "[S]\r\n ; c \r\n k = v \r\n\r\n",
       "[S]\r\n ; c \r\n k = v \r\n\r\n\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Roundtrip(c.text, c.trim), c.rendered) << c.what;

  // Each load and save adds one empty line to a section that ends in one.
  EXPECT_EQ(Roundtrip(Roundtrip("[S]\r\na=1\r\n", false), false), "[S]\r\na=1\r\n\r\n\r\n");
}

TEST(MemIniFileEXTest, LookupsIgnoreCaseAndTakeTheLastOfEqualNames) {
  TIniFileEx2 ini("",
                  "[S]\r\nKey = first\r\nkey=second\r\nplain line\r\n[\xC4rzte]\r\n\xC4Nderung=1\r\n"
                  "[s]\r\nother=x\r\n",
                  true, "", true);
  EXPECT_EQ(ini.ReadString("s", "KEY", "d"), "d") << "only the second [S] counts";
  EXPECT_EQ(ini.ReadString("S", "other", "d"), "x");
  EXPECT_EQ(ini.ReadString("\xE4RZTE", "\xE4nderung", "d"), "1") << "umlauts match their capitals";
  EXPECT_EQ(ini.ReadString("\xC4rzte", "missing", "d"), "d");
  EXPECT_EQ(ini.ReadString("missing", "x", "d"), "d");

  TIniFileEx2 dup("", "[S]\r\nKey=first\r\nkey=second\r\nplain line\r\n", true, "", true);
  EXPECT_EQ(dup.ReadString("S", "KEY", "d"), "second");
  EXPECT_EQ(dup.ReadString("S", "plain line", "d"), "d") << "a line without '=' has no key";
  dup.WriteString("S", "KEY", "third");
  dup.WriteString("S", "new", "n");
  dup.WriteString("T", "k", " v ");
  EXPECT_EQ(dup.GetText(),
            "[S]\r\nKey=first\r\nKEY=third\r\nplain line\r\nnew=n\r\n\r\n[T]\r\nk= v \r\n\r\n");
  EXPECT_EQ(dup.ReadString("t", "K", ""), " v ") << "values come back as stored";

  std::vector<std::string> names;
  dup.ReadSection("s", names);
  EXPECT_EQ(names, (std::vector<std::string>{"Key", "KEY", "", "new"}));
  dup.ReadSectionValues("s", names);
  EXPECT_EQ(names, (std::vector<std::string>{"Key=first", "KEY=third", "plain line", "new=n"}));
  dup.ReadSection("none", names);
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(dup.SectionExists("T"));
  EXPECT_FALSE(dup.SectionExists("none"));
}

TEST(MemIniFileEXTest, DeletingMarksChangedOnlyWhenSomethingWentAway) {
  TMemIniFileEX ini("", true);
  ini.SetStrings({"[A]", "k=1", "k=2", "[B]", "x=1", "[a]", "m=3"});
  ini.DeleteKey("A", "k");
  ini.EraseSection("none");
  EXPECT_FALSE(ini.isChanged());
  ini.DeleteKey("a", "M");
  EXPECT_TRUE(ini.isChanged());
  ini.EraseSection("B");
  std::vector<std::string> sections;
  ini.ReadSections(sections);
  EXPECT_EQ(sections, (std::vector<std::string>{"A", "a"}));
  ini.EraseSection("A");
  EXPECT_EQ(ini.ReadString("A", "k", "d"), "2") << "the first [A] is found once the second is gone";
}

TEST(IniFileEx2Test, TypedValuesAreReadAndWrittenInTheirTextForms) {
  TIniFileEx2 ini("",
                  "[N]\r\nhex=0x1F\r\nHEX=0X1f\r\ndollar=$1F\r\nbare=0x\r\nfrac=1.5\r\nempty=\r\nneg=-7\r\n"
                  "big=2147483648\r\nmin=-2147483648\r\nall=$FFFFFFFF\r\nword=yes\r\n",
                  true, "", false);
  struct IntCase {
    const char* key;
    int expected;
  };
  const IntCase ints[] = {{"hex", 31},   {"dollar", 31},  {"bare", 99}, {"frac", 99},
                          {"empty", 99}, {"neg", -7},     {"big", 99},  {"min", INT32_MIN},
                          {"all", -1},   {"missing", 99}, {"word", 99}};
  for (const IntCase& c : ints) EXPECT_EQ(ini.ReadInteger("N", c.key, 99), c.expected) << c.key;
  EXPECT_TRUE(ini.ReadBool("N", "neg", false));
  EXPECT_FALSE(ini.ReadBool("N", "empty", false));
  EXPECT_TRUE(ini.ReadBool("N", "word", true));
  EXPECT_FALSE(ini.ReadBool("N", "word", false));

  ini.WriteInteger("W", "i", -42);
  ini.WriteBool("W", "t", true);
  ini.WriteBool("W", "f", false);
  ini.WriteDate("W", "d", 45292.75);  // 2024-01-01 18:00
  ini.WriteTime("W", "t2", 45292.75);
  ini.WriteDateTime("W", "dt", 45292.75);
  ini.WriteDateTime("W", "old", -1.25);                   // before the base date: time counts from the day
  ini.WriteTime("W", "round", 0.5 + 999.6 / 86400000.0);  // rounded to ms, then seconds cut
  std::vector<std::string> lines;
  ini.ReadSectionValues("W", lines);
  EXPECT_EQ(lines, (std::vector<std::string>{"i=-42", "t=1", "f=0", "d=2024-01-01", "t2=18:00:00",
                                             "dt=2024-01-01 18:00:00", "old=1899-12-29 06:00:00",
                                             "round=12:00:01"}));
  EXPECT_EQ(ini.ReadDate("W", "d", -1), 45292.0);
  EXPECT_EQ(ini.ReadDateTime("W", "dt", -1), 45292.75);
  EXPECT_EQ(ini.ReadDateTime("W", "old", 0), -1.25);
  EXPECT_DOUBLE_EQ(ini.ReadTime("W", "t2", -1), 0.75);
  EXPECT_EQ(ini.ReadDate("W", "dt", -1), -1) << "a date-time is no date";
  EXPECT_EQ(ini.ReadDate("N", "frac", -1), -1);
  ini.WriteString("W", "feb30", "2023-02-29");
  EXPECT_EQ(ini.ReadDate("W", "feb30", -1), -1);
  EXPECT_THROW(ini.WriteDate("W", "x", NAN), EConvertError);
}

TEST(IniFileEx2Test, ColoursByNameOrNumber) {
  struct Case {
    TColor color;
    const char* text;
  };
  const Case named[] = {{0x0000FF, "clRed"},
                        {0xFF0000, "clBlue"},
                        {0xC0DCC0, "clMoneyGreen"},
                        {0x00FFFF, "clYellow"},
                        {static_cast<TColor>(0xFF00000F), "clBtnFace"},
                        {0x123456, "$00123456"},
                        {static_cast<TColor>(0xFF0000FF), "$FF0000FF"}};
  for (const Case& c : named) {
    EXPECT_EQ(ColorToString(c.color), c.text);
    EXPECT_EQ(StringToColor(c.text), c.color) << c.text;
  }
  EXPECT_EQ(StringToColor("CLRED"), 0x0000FF);
  EXPECT_EQ(StringToColor("255"), 255);
  EXPECT_THROW(StringToColor("red"), EConvertError);
  EXPECT_EQ(ColorToRGB(static_cast<TColor>(0xFF00000F)), 0xF0F0F0);

  TIniFileEx2 ini("", "[C]\r\nempty=\r\ndark=$001F1C1B\r\nbad=reddish\r\nname=clGray\r\n", true, "", false);
  EXPECT_EQ(ini.ReadColor("C", "empty", 0x777777, true), 0x777777);
  EXPECT_EQ(ini.ReadColor("C", "missing", 0x777777, false), 0x777777);
  EXPECT_EQ(ini.ReadColor("C", "dark", 1, true), 0);
  EXPECT_EQ(ini.ReadColor("C", "dark", 1, false), 0x1F1C1B);
  EXPECT_EQ(ini.ReadColor("C", "name", 1, true), 0x808080);
  EXPECT_THROW(ini.ReadColor("C", "bad", 1, true), EConvertError);
  ini.WriteColor("C", "w", 0xC0DCC0);
  EXPECT_EQ(ini.ReadString("C", "w", ""), "clMoneyGreen");
}

TEST(IniFileEx2Test, DescribedBooleansAreRecordedAndReadAndWriteBoolAddsTheKey) {
  TIniFileEx2 ini("", "[O]\r\na=-3\r\n", true, "", false);
  EXPECT_TRUE(ini.ReadBool("O", "a", false, "Schalter A"));
  EXPECT_TRUE(ini.ReadAndWriteBool("O", "b", true, ""));
  EXPECT_EQ(ini.ReadString("O", "b", ""), "1");
  EXPECT_EQ(ini.ReadString("O", "a", ""), "-3") << "the plain described read writes nothing";
  ASSERT_EQ(ini.Schema().Count(), 2);
  const TIniFileEx2SchemaItem& a = ini.Schema().Item(0);
  EXPECT_EQ(a.Name(), "a");
  EXPECT_EQ(a.Section(), "O");
  EXPECT_EQ(a.DataType(), "Boolean");
  EXPECT_EQ(a.Description(), "Schalter A");
  EXPECT_EQ(a.Value(), TIniFileEx2SchemaValue(true));
  EXPECT_EQ(a.DefaultValue(), TIniFileEx2SchemaValue(false));
}

// ---------------------------------------------------------------------------
// The settings object on disk.

class IniFileEx2FileTest : public ::testing::Test {
 protected:
  void SetUp() override { SetExecutablePathForTesting(dir_.str()); }
  void TearDown() override {
    SetExecutablePathForTesting("");
    SetIniFileEx2DelayForTesting({});
    SetIniFileEx2StoreSteps({});
    IniFileEx2_AllowCreateFiles = true;
  }
  std::string name(const std::string& file) const { return (dir_ / file).string(); }
  static mode_t Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
  }
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) out.push_back(e.path().filename());
    return out;
  }

  TempDir dir_;
};

TEST_F(IniFileEx2FileTest, SavesWhenFreedAfterAChangeOnly) {
  const std::string file = name("designer.ini");
  const std::string text = "; kept until a change\r\n[Optionen]\r\nKVA-Pfad=/kva\r\n";
  WriteFileBytes(file, text);
  ::chmod(file.c_str(), 0640);
  {
    TIniFileEx2 ini(name("DESIGNER.INI"), 0, false, "");
    EXPECT_EQ(ini.ReadString("optionen", "kva-pfad", ""), "/kva") << "the name matches in any letter case";
    ini.WriteString("Optionen", "KVA-Pfad", "/kva");
    EXPECT_FALSE(ini.isChanged()) << "an equal value is no change";
  }
  EXPECT_EQ(ReadFileBytes(file), text);
  {
    TIniFileEx2 ini(name("DESIGNER.INI"), 0, false, "");
    ini.WriteString("Optionen", "Leer", "");
    EXPECT_TRUE(ini.isChanged()) << "an empty value for a missing key is a change";
  }
  EXPECT_EQ(ReadFileBytes(file), "[Optionen]\r\nKVA-Pfad=/kva\r\nLeer=\r\n\r\n");
  EXPECT_EQ(Mode(file), 0640u) << "a replaced file keeps its mode";
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"designer.ini"})
      << "no temporary file left, no second file";
  { TIniFileEx2 ini(name("MISSING.INI"), 0, false, ""); }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "MISSING.INI")) << "an unchanged object writes nothing";
}

TEST_F(IniFileEx2FileTest, WhichFilesMayBeWritten) {
  // A file in a missing folder cannot be written: no error, no log line.
  {
    TIniFileEx2 ini(name("nofolder/X.INI"), 0, false, "");
    ini.WriteString("S", "a", "1");
    EXPECT_NO_THROW(ini.UpdateFile());
    EXPECT_FALSE(ini.isChanged());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "LOG"));

  // A read-only file is never replaced, also not for the superuser; the save
  // says so, and freeing the object logs the file's name.
  const std::string readOnly = name("RO.INI");
  WriteFileBytes(readOnly, "[S]\r\na=1\r\n");
  ::chmod(readOnly.c_str(), 0444);
  {
    TIniFileEx2 ini(readOnly, 0, false, "");
    EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
    ini.WriteString("S", "a", "2");
    EXPECT_THROW(ini.UpdateFile(), std::system_error);
    EXPECT_TRUE(ini.isChanged()) << "a refused save is not taken for done";
  }
  EXPECT_EQ(ReadFileBytes(readOnly), "[S]\r\na=1\r\n");
  EXPECT_EQ(Mode(readOnly), 0444u);
  const std::string log = ReadFileBytes(dir_ / "LOG" / "dberror.log");
  EXPECT_NE(log.find("TIniFileEx2.Destroy: " + readOnly + " konnte nicht"), std::string::npos) << log;
  {
    TMemIniFileEX mem(readOnly, true);
    mem.SetFile_Name(readOnly);
    mem.WriteString("S", "a", "3");
    EXPECT_THROW(mem.UpdateFile(), std::system_error);
  }
  EXPECT_EQ(ReadFileBytes(readOnly), "[S]\r\na=1\r\n");

  IniFileEx2_AllowCreateFiles = false;
  {
    TIniFileEx2 ini(name("NEW.INI"), 0, false, "");
    ini.WriteString("S", "a", "1");
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NEW.INI"));
  IniFileEx2_AllowCreateFiles = true;
  {
    TIniFileEx2 ini(name("Zugang.ini"), 0, false, "");
    ini.WriteString("KOVA", "Login", "RSA512ABCD");
  }
  EXPECT_EQ(Mode(name("Zugang.ini")), 0600u) << "the login file is readable by its owner only";

  // Given text with "file only": the object never saves.
  {
    TIniFileEx2 ini(name("GIVEN.INI"), "[S]\r\na=1\r\n", true, "", true);
    ini.WriteString("S", "a", "2");
    EXPECT_TRUE(ini.isChanged());
    ini.UpdateFileData(true);
    EXPECT_TRUE(ini.isChanged()) << "the change mark stays";
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "GIVEN.INI"));
}

TEST_F(IniFileEx2FileTest, ASymbolicLinkKeepsPointingAtTheReplacedFile) {
  WriteFileBytes(dir_ / "real.ini", "[S]\r\na=1\r\n");
  std::filesystem::create_symlink(dir_ / "real.ini", dir_ / "LINK.INI");
  {
    TIniFileEx2 ini(name("LINK.INI"), 0, false, "");
    ini.WriteString("S", "a", "2");
  }
  EXPECT_TRUE(std::filesystem::is_symlink(dir_ / "LINK.INI"));
  EXPECT_EQ(ReadFileBytes(dir_ / "real.ini"), "[S]\r\na=2\r\n\r\n");
}

// A socket exists as a file but cannot be opened for reading.
void BindSocket(const std::string& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  ASSERT_LT(path.size(), sizeof addr.sun_path);
  std::copy(path.begin(), path.end(), addr.sun_path);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ::close(fd);
}

TEST_F(IniFileEx2FileTest, LoadingMakesFiveAttemptsWithPausesThenFails) {
  const std::string file = name("LOCKED.INI");
  // A link to itself: every open fails (ELOOP) until the file is put in its place.
  std::filesystem::create_symlink("LOCKED.INI", file);
  std::vector<int> pauses;
  SetIniFileEx2DelayForTesting([&](int ms) { pauses.push_back(ms); });
  try {
    TIniFileEx2 ini(file, 0, false, "");
    FAIL() << "an unreadable file must not give an object";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()),
              "INIFILESEX.CREATE die Datei \"" + file + "\" konnte nicht geladen werden.");
  }
  ASSERT_EQ(pauses.size(), 5u);
  for (int ms : pauses) {
    EXPECT_GE(ms, 25);
    EXPECT_LE(ms, 99);
  }

  // The file becomes readable during the second pause: the third attempt loads it.
  pauses.clear();
  SetIniFileEx2DelayForTesting([&](int ms) {
    pauses.push_back(ms);
    if (pauses.size() == 2) {
      std::filesystem::remove(file);
      WriteFileBytes(file, "[S]\r\na=1\r\n");
    }
  });
  TIniFileEx2 ini(file, 0, false, "");
  EXPECT_EQ(pauses.size(), 2u);
  EXPECT_EQ(ini.ReadString("S", "a", ""), "1");
}

// A settings name that is no regular file stays one: it is refused at the first
// attempt, never waited on, and never replaced by a save. The object is not
// made, as for a file that cannot be read.
TEST_F(IniFileEx2FileTest, ANameThatIsNoFileIsRefusedAtOnceAndNeverReplaced) {
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
  } cases[] = {
      {"a socket", [](const std::string& f) { BindSocket(f); }},
      {"a named pipe", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
      {"a folder", [](const std::string& f) { std::filesystem::create_directory(f); }},
      {"a link to /dev/zero", [](const std::string& f) { std::filesystem::create_symlink("/dev/zero", f); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = name("ZUGANG.INI");
    TIniFileEx2 saved(file, 0, false, "");  // nothing of that name yet
    c.make(file);
    const auto kind = std::filesystem::symlink_status(file).type();
    test::TPipeWatchdog watchdog(file);
    std::vector<int> pauses;
    SetIniFileEx2DelayForTesting([&](int ms) { pauses.push_back(ms); });
    try {
      TIniFileEx2 ini(file, 0, false, "");
      ADD_FAILURE() << "a name that is no file must not give an object";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()),
                "INIFILESEX.CREATE die Datei \"" + file + "\" konnte nicht geladen werden.");
    }
    EXPECT_TRUE(pauses.empty()) << "no further attempt";
    EXPECT_THROW(TMemIniFileEX(file, true), std::system_error);
    // Saving under that name leaves it as it is: through the settings object
    // silently, through the plain INI text with an error.
    saved.WriteString("S", "a", "1");
    EXPECT_NO_THROW(saved.UpdateFile());
    TMemIniFileEX mem("", true);
    mem.SetFile_Name(file);
    mem.WriteString("S", "a", "1");
    EXPECT_THROW(mem.UpdateFile(), std::system_error);
    EXPECT_FALSE(watchdog.Stop()) << "the pipe was opened as a file";
    EXPECT_EQ(std::filesystem::symlink_status(file).type(), kind);
    std::filesystem::remove_all(file);
  }
}

TEST_F(IniFileEx2FileTest, StoreStepsDecideLoadingAndSaving) {
  const std::string file = name("RUNTIME.INI");
  WriteFileBytes(file, "[S]\r\nfrom=file\r\n");
  std::vector<std::string> calls;
  bool writeFileToo = false;
  SetIniFileEx2StoreSteps(
      {[&](TIniFileEx2& ini, const std::string& group) {
         calls.push_back("load " + group);
         ini.SetDBIndex(3);
         ini.LoadDBValues("[S]\r\nfrom=store\r\n");
         return true;
       },
       [&](TIniFileEx2& ini, const std::string& text) {
         calls.push_back("save " + std::to_string(ini.DBIndex()) + " " + text);
         return writeFileToo;
       },
       [&](TIniFileEx2& ini) { calls.push_back("release " + std::to_string(ini.DBIndex())); }});
  {
    TIniFileEx2 ini(file, 0, false, "grp");
    EXPECT_EQ(ini.ReadString("S", "from", ""), "store");
    EXPECT_FALSE(ini.isChanged());
    ini.WriteString("S", "from", "changed");
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"load grp", "save 3 [S]\r\nfrom=changed\r\n\r\n", "release 3"}));
  EXPECT_EQ(ReadFileBytes(file), "[S]\r\nfrom=file\r\n") << "the store kept the file from being written";

  calls.clear();
  writeFileToo = true;
  {
    TIniFileEx2 ini(file, 0, true, "");
    EXPECT_EQ(ini.ReadString("S", "from", ""), "file") << "file only bypasses the store for loading";
    ini.WriteString("S", "from", "both");
  }
  EXPECT_EQ(calls, (std::vector<std::string>{"save -1 [S]\r\nfrom=both\r\n\r\n"}));
  EXPECT_EQ(ReadFileBytes(file), "[S]\r\nfrom=both\r\n\r\n");
}

TEST_F(IniFileEx2FileTest, AFailedSaveRaisesFromUpdateFileAndIsLoggedWhenFreeing) {
  const std::string file = name("ZUGANG.INI");
  SetIniFileEx2StoreSteps({nullptr,
                           [](TIniFileEx2&, const std::string&) -> bool {
                             throw std::runtime_error("update inifileex_files set inhalt='geheim'");
                           },
                           nullptr});
  {
    TIniFileEx2 ini(file, 0, false, "");
    ini.WriteString("S", "Login", "geheim");
    EXPECT_THROW(ini.UpdateFile(), std::runtime_error);
    EXPECT_TRUE(ini.isChanged()) << "a save that failed is not taken for done";
  }
  std::string log = ReadFileBytes(dir_ / "LOG" / "dberror.log");
  EXPECT_NE(log.find("TIniFileEx2.Destroy: " + file), std::string::npos) << log;
  EXPECT_EQ(log.find("geheim"), std::string::npos) << "the error text may hold logins";
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Runs `part` in a child process as the user "nobody" and answers its exit
// code (97 when the child could not become that user); the parent needs to
// be root.
int RunAsNobody(const std::function<int()>& part) {
  const passwd* nobody = ::getpwnam("nobody");
  if (!nobody) return -1;
  return RunInChildProcess([&] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)
      return 97;
    return part();
  });
}

// Another user may replace only what it may write: a root-owned 0644 file in a
// folder everybody may write keeps its text and its owner, the save raises and
// freeing logs the file's name.
TEST_F(IniFileEx2FileTest, AnotherUserNeverReplacesAFileItMayNotWrite) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  ASSERT_EQ(::chmod(dir_.str().c_str(), 0777), 0);
  const std::string file = name("RUNTIME.INI");
  WriteFileBytes(file, "[S]\r\na=1\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  const int code = RunAsNobody([&] {
    TIniFileEx2 ini(file, 0, false, "");
    if (ini.ReadString("S", "a", "") != "1") return 1;
    ini.WriteString("S", "a", "2");
    try {
      ini.UpdateFile();
      return 2;
    } catch (const std::system_error& e) {
      if (e.code() != std::errc::permission_denied) return 3;
    }
    TMemIniFileEX mem(file, true);
    mem.SetFile_Name(file);
    mem.WriteString("S", "a", "3");
    try {
      mem.UpdateFile();
      return 4;
    } catch (const std::system_error&) {
    }
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(ReadFileBytes(file), "[S]\r\na=1\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u) << "the file still belongs to root";
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  const std::string log = ReadFileBytes(dir_ / "LOG" / "dberror.log");
  EXPECT_NE(log.find("TIniFileEx2.Destroy: " + file + " konnte nicht"), std::string::npos) << log;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_TRUE(e.path().filename() == "RUNTIME.INI" || e.path().filename() == "LOG") << e.path();

  // A file that user may write is replaced as before.
  ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
  EXPECT_EQ(RunAsNobody([&] {
              TIniFileEx2 ini(file, 0, false, "");
              ini.WriteString("S", "a", "2");
              ini.UpdateFile();
              return 0;
            }),
            0);
  EXPECT_EQ(ReadFileBytes(file), "[S]\r\na=2\r\n\r\n");
}

// An exception that unwinds through a settings object leaves its file as it
// was: the content may be half built. An object made and freed while another
// exception unwinds still saves.
TEST_F(IniFileEx2FileTest, NothingIsSavedWhileAnExceptionUnwinds) {
  const std::string file = name("ZUGANG.INI");
  WriteFileBytes(file, "[KovaMain]\r\nConnectServer=alt\r\nZugang=RSA512AB\r\n");
  try {
    TIniFileEx2 ini(file, 0, false, "");
    ini.WriteString("KovaMain", "ConnectServer", "neu");
    throw std::runtime_error("scrambler value missing");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadFileBytes(file), "[KovaMain]\r\nConnectServer=alt\r\nZugang=RSA512AB\r\n");
  try {
    TIniFileEx2 ini(name("NEW.INI"), 0, false, "");
    ini.WriteString("S", "a", "1");
    throw std::runtime_error("half built");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "NEW.INI"));

  struct SavesWhenFreed {
    std::string file;
    ~SavesWhenFreed() {
      TIniFileEx2 ini(file, 0, false, "");
      ini.WriteString("S", "a", "1");
    }
  };
  try {
    SavesWhenFreed guard{name("DURING.INI")};
    throw std::runtime_error("unwinding");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ReadFileBytes(dir_ / "DURING.INI"), "[S]\r\na=1\r\n\r\n");
}

// A name in the store's group form is never a file: nothing is read from or
// written to a file of that name in the current folder.
TEST_F(IniFileEx2FileTest, NamesInTheGroupFormAreNeverFiles) {
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir_.path());
  const std::string group = "group:-opt-kova-config|RUNTIME.INI";
  EXPECT_TRUE(IsSettingsGroupName(group));
  EXPECT_TRUE(IsSettingsGroupName("GROUP:x|A.INI"));
  EXPECT_FALSE(IsSettingsGroupName(name("group.ini")));
  {
    TIniFileEx2 ini(group, 0, false, "");
    ini.WriteString("Active-Directory", "Domain", "x");
    EXPECT_NO_THROW(ini.UpdateFile());
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / group));
  WriteFileBytes(dir_ / group, "[S]\r\na=1\r\n");
  {
    TIniFileEx2 ini(group, 0, false, "");
    EXPECT_EQ(ini.GetText(), "") << "a file of that name is not read";
    TMemIniFileEX mem(group, true);
    EXPECT_EQ(mem.ReadString("S", "a", "none"), "none");
    mem.SetFile_Name(group);
    EXPECT_THROW(mem.UpdateFile(), std::system_error);
  }
  EXPECT_EQ(ReadFileBytes(dir_ / group), "[S]\r\na=1\r\n");
  std::filesystem::current_path(before);
}

// A UTF-8 byte-order mark before the first header is skipped, so the first
// section is read and kept at the next save.
TEST_F(IniFileEx2FileTest, AByteOrderMarkIsNoPartOfTheFirstLine) {
  const std::string file = name("DESIGNER.INI");
  WriteFileBytes(file, "\xEF\xBB\xBF[Optionen]\r\nKVA-Pfad=/kva\r\n[Farben]\r\nHG=1\r\n");
  {
    TIniFileEx2 ini(file, 0, false, "");
    EXPECT_EQ(ini.ReadString("Optionen", "KVA-Pfad", ""), "/kva");
    ini.WriteString("Farben", "HG", "2");
  }
  EXPECT_EQ(ReadFileBytes(file), "[Optionen]\r\nKVA-Pfad=/kva\r\n\r\n[Farben]\r\nHG=2\r\n\r\n");
  WriteFileBytes(file, "\xEF\xBB\xBF[Optionen]\r\nKVA-Pfad=/kva\r\n");
  TMemIniFileEX mem(file, true);
  EXPECT_EQ(mem.ReadString("Optionen", "KVA-Pfad", ""), "/kva");
  // Only at the start of the file: elsewhere the bytes are text.
  WriteFileBytes(file, "[S]\r\na=\xEF\xBB\xBFx\r\n");
  TIniFileEx2 later(file, 0, true, "");
  EXPECT_EQ(later.ReadString("S", "a", ""), "\xEF\xBB\xBFx");
}

}  // namespace
}  // namespace quarnel::test
