#include "gblDatabase.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Encode.h"
#include "StartupFolder.h"
#include "TestSupport.h"
#include "cvIO.h"
#include "cvIO_SettingsFolder.h"
#include "cvUtils.h"

namespace quarnel::test {
namespace {

// A program folder with the settings files, data-source files of the test's
// own, and test values for the scrambler and the default login.
class LoginSettings {
 public:
  LoginSettings() {
    SetExecutablePathForTesting(dir_.str());
    CurrentDir = dir_.str();
    setenv("KOVA_SYSCONFDIR", (dir_ / "sys").c_str(), 1);
    setenv("ODBCSYSINI", (dir_ / "odbc").c_str(), 1);
    setenv("ODBCINI", (dir_ / "odbc" / "user.ini").c_str(), 1);
    SetCommandLine({});
    Clear_GetINIPath_Path();
    UseTestScrambler();
    SetDefaultZugang("defuser", "defpw");
  }
  ~LoginSettings() {
    SetExecutablePathForTesting("");
    CVDB.reset();
  }
  std::filesystem::path operator/(const std::string& name) const { return dir_ / name; }
  void write(const std::string& name, const std::string& text) const { WriteFileBytes(dir_ / name, text); }
  void odbc(const std::string& system, const std::string& user) const {
    write("odbc/odbc.ini", system);
    write("odbc/user.ini", user);
  }
  std::string str() const { return dir_.str(); }

 private:
  TempDir dir_;
};

std::string Stored(const std::string& user, const std::string& password) {
  return EncodeString(user + '\t' + password);
}

TEST(gblDatabase, MissingLoginFileIsCreatedFromBuiltInDefaults) {
  LoginSettings f;
  TCV_Database db;
  db.loadINI("");
  const std::string z = Stored("defuser", "defpw");
  EXPECT_EQ(ReadFileBytes(f / "ZUGANG.INI"),
            "[KovaMain]\r\nConnectServer=kovamain\r\nConnectClient=kovamain\r\nZugang=" + z +
                "\r\n\r\n[Codes]\r\nConnectServer=Codes\r\nZugang=" + z +
                "\r\nConnectClient=Codes\r\nPartOf=1\r\n\r\n[RAZ]\r\nConnectServer=RAZ_Daten\r\n"
                "ConnectClient=RAZ_Daten\r\nZugang=" +
                z + "\r\nPartOf=2\r\n\r\n");
  struct stat st;
  ASSERT_EQ(::stat((f / "ZUGANG.INI").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file holds logins";
  EXPECT_TRUE(db.FileExist());
  EXPECT_EQ(db.getDBName(db_KOVA), "kovamain");
  EXPECT_EQ(db.getDBUser(db_KOVA), "defuser");
  EXPECT_EQ(db.getDBPW(db_KOVA), "defpw");
  EXPECT_EQ(db.getDBName(db_Codes), "Codes");
  EXPECT_EQ(db.getDBName(db_RAZ), "kovamain") << "lives in the main database";
  EXPECT_EQ(db.getDBName(db_None), "kovamain");
}

TEST(gblDatabase, MissingLoginFileIsCreatedFromOlderSettingsFiles) {
  struct Case {
    const char* what;
    std::string runtime, inifileex;  // empty: file missing
    std::string name, user, password;
  };
  LoginSettings scrambler;  // scrambler values for the stored logins below
  const std::string lizenz = "[Lizenz]\r\nConnection=lic\r\nZugang=" + Stored("u1", "p1") + "\r\n";
  const std::string optionen = "[Optionen]\r\nConnection=opt\r\nZugang=" + Stored("u2", "p2") + "\r\n";
  const Case cases[] = {
      {"RUNTIME.INI section Lizenz", lizenz, "", "lic", "u1", "p1"},
      {"INIFILEEX.INI section Optionen", "", optionen, "opt", "u2", "p2"},
      {"RUNTIME.INI wins", lizenz, optionen, "lic", "u1", "p1"},
      {"RUNTIME.INI without Lizenz", "[Other]\r\nx=1\r\n", optionen, "kovamain", "defuser", "defpw"},
  };
  for (const Case& c : cases) {
    LoginSettings f;
    if (!c.runtime.empty()) f.write("Runtime.ini", c.runtime);
    if (!c.inifileex.empty()) f.write("IniFileEx.ini", c.inifileex);
    TCV_Database db;
    db.loadINI("");
    for (TEnumDB which : {db_KOVA, db_Codes, db_RAZ}) {
      EXPECT_EQ(db.getDBUser(which), c.user) << c.what << " " << which;
      EXPECT_EQ(db.getDBPW(which), c.password) << c.what << " " << which;
    }
    EXPECT_EQ(db.getDBName(db_KOVA), c.name) << c.what;
    EXPECT_EQ(db.getDBName(db_Codes), "Codes") << c.what;
    EXPECT_EQ(db.getDBName(db_RAZ), c.name) << c.what;
    EXPECT_EQ(ReadFileBytes(f / "ZUGANG.INI").find(c.password), std::string::npos) << c.what;
  }
}

TEST(gblDatabase, ReadingTheLoginFile) {
  struct Case {
    const char* what;
    std::string text;
    TEnumDB which;
    std::string name, user, password;
  };
  LoginSettings scrambler;
  const std::string own = "[Codes]\r\nConnectServer=cs\r\nConnectClient=cc\r\nZugang=" + Stored("cu", "cp");
  const Case cases[] = {
      {"no KovaMain section", "[Codes]\r\nPartOf=1\r\n", db_KOVA, "KOVAMAIN", "defuser", "defpw"},
      {"catalogue of its own", own + "\r\nPartOf=1\r\n", db_Codes, "cc", "cu", "cp"},
      {"catalogue in the main database",
       "[KovaMain]\r\nConnectClient=mc\r\nZugang=" + Stored("mu", "mp") + "\r\n" + own + "\r\nPartOf=2\r\n",
       db_Codes, "mc", "mu", "mp"},
      {"catalogue not configured", own + "\r\nPartOf=0\r\n", db_Codes, "", "", ""},
      {"only the low byte of PartOf counts", own + "\r\nPartOf=257\r\n", db_Codes, "cc", "cu", "cp"},
      {"secondary database defaults", "", db_RAZ, "RAZ_Daten", "defuser", "defpw"},
      {"a stored login without TAB is the user", "[RAZ]\r\nZugang=" + EncodeString("solo") + "\r\n", db_RAZ,
       "RAZ_Daten", "solo", ""},
  };
  for (const Case& c : cases) {
    LoginSettings f;
    f.write("ZUGANG.INI", c.text);
    TCV_Database db;
    db.loadINI("");
    EXPECT_EQ(db.getDBName(c.which), c.name) << c.what;
    EXPECT_EQ(db.getDBUser(c.which), c.user) << c.what;
    EXPECT_EQ(db.getDBPW(c.which), c.password) << c.what;
    EXPECT_EQ(db.getRSALogin(c.which), Stored(c.user, c.password)) << c.what;
  }
}

TEST(gblDatabase, ServerNamesOnlyWhenDifferentAndRegistered) {
  struct Case {
    const char* what;
    std::string server, system, user;
    bool fromServer;
  };
  const Case cases[] = {
      {"equal in lower case", "KOVAMAIN", "[KOVAMAIN]\r\n", "", false},
      {"not registered", "srv", "[other]\r\n", "[another]\r\n", false},
      {"registered machine-wide, other letter case", "srv", "[ODBC Data Sources]\r\nsrv=x\r\n[SRV]\r\n", "",
       true},
      {"registered for the current user", "srv", "", " [ Srv ] \r\n", true},
      {"bookkeeping name", "ODBC", "[ODBC]\r\n", "", false},
  };
  for (const Case& c : cases) {
    LoginSettings f;
    f.odbc(c.system, c.user);
    f.write("ZUGANG.INI",
            "[KovaMain]\r\nConnectServer=" + c.server +
                "\r\nConnectClient=kovamain\r\n[Codes]\r\nConnectServer=cs\r\nConnectClient=cc\r\n");
    TCV_Database db;
    db.loadINI("");
    EXPECT_EQ(db.RCV_DB().usingFromServer, c.fromServer) << c.what;
    EXPECT_EQ(db.getDBName(db_KOVA), c.fromServer ? c.server : "kovamain") << c.what;
    EXPECT_EQ(db.getDBName(db_Codes), c.fromServer ? "cs" : "cc") << c.what;
  }
}

TEST(gblDatabase, DataSourceListsMachineWideFirstWithoutBookkeeping) {
  LoginSettings f;
  f.odbc("[ODBC Data Sources]\r\na=x\r\n[ODBC]\r\nTrace=No\r\n[a]\r\n[my odbc file dsn]\r\n[b]\r\n[A]\r\n",
         "[odbc]\r\n[c]\r\n[a]\r\n[odbc data]\r\n");
  TCV_Database db;
  EXPECT_EQ(db.ODBCList(), (std::vector<std::string>{"a", "b", "[Current user] c", "[Current user] a"}));
  EXPECT_EQ(db.ODBCCheck(), (std::vector<std::string>{"a", "b", "c", "a"}));

  std::filesystem::remove(f / "odbc" / "odbc.ini");
  std::filesystem::remove(f / "odbc" / "user.ini");
  std::filesystem::create_directory(f / "odbc" / "user.ini");  // cannot be read as a file
  db.GetODBCList();
  EXPECT_TRUE(db.ODBCList().empty());
}

// A data source's attribute as the driver manager resolves it: the user's list
// before the system list, and the first list that holds the source decides
// with its own lines, even where it lacks the key.
TEST(gblDatabase, ADataSourcesValueComesFromTheFirstListThatHoldsIt) {
  LoginSettings f;
  const std::string system = "[codes]\nOPTION=1\nServer=sys\n[other]\nOPTION=4\n";
  const struct {
    const char* what;
    std::string user;
    std::string source;
    std::string key;
    std::optional<std::string> expected;
  } cases[] = {
      {"system list only", "", "codes", "OPTION", "1"},
      {"the user's list first", "[CODES]\r\n  option = 2 \r\n", "Codes", "Option", "2"},
      {"the user's source without the key", "[codes]\nDriver=x\n", "codes", "OPTION", std::nullopt},
      {"not from the next section", "[codes]\n[more]\nOPTION=3\n", "codes", "OPTION", std::nullopt},
      {"a key is matched whole", "[codes]\nOPTIONS=5\n", "codes", "OPTION", std::nullopt},
      {"no such source", "[x]\nOPTION=6\n", "none", "OPTION", std::nullopt},
      {"a section the program cannot name ends the source", "[codes]\n[\xE2\x82\xAC\xC5\x91]\nOPTION=7\n",
       "codes", "OPTION", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    f.odbc(system, c.user);
    EXPECT_EQ(ReadODBCDataSourceValue(c.source, c.key), c.expected);
  }
}

TEST(gblDatabase, SavingWritesOwnLoginsOnlyWhenComplete) {
  LoginSettings f;
  std::filesystem::create_directory(f / "elsewhere");
  TCV_Database db;
  db.setDBServer(db_KOVA, "s");
  db.setDBClient(db_KOVA, "c");
  db.setDBUser(db_KOVA, "user");
  db.setDBPW(db_KOVA, "");
  db.setDbType(db_KOVA, d_Own);
  db.setDBUser(db_Codes, "cu");
  db.setDBPW(db_Codes, "cp");
  db.setDbType(db_Codes, d_Own);
  db.saveINI(f.str() + "/elsewhere\\");
  const std::string text = ReadFileBytes(f / "elsewhere" / "Zugang.ini");
  EXPECT_NE(
      text.find("[KovaMain]\r\nConnectServer=s\r\nConnectClient=c\r\nZugang=" + Stored("defuser", "defpw")),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("Zugang=" + Stored("cu", "cp") + "\r\nConnectClient=\r\nPartOf=1\r\n"),
            std::string::npos);
  EXPECT_EQ(text.find("PartOf=1", text.find("[RAZ]")), std::string::npos);
  EXPECT_EQ(db.RCV_DB().kovamain.DBType, d_None) << "the main database has no relation";

  TCV_Database other;
  other.loadINI(f.str() + "/elsewhere");
  EXPECT_EQ(other.getDBUser(db_Codes), "cu");
  EXPECT_TRUE(std::filesystem::exists(f / "ZUGANG.INI")) << "the known file is still created when missing";
}

TEST(gblDatabase, WithoutDefaultLoginNothingIsWrittenAndNoValueShows) {
  LoginSettings f;
  SetDefaultZugang("", "");
  TCV_Database db;
  try {
    db.loadINI("");
    FAIL() << "no error";
  } catch (const EEncodeSettingsMissing& e) {
    EXPECT_NE(std::string(e.what()).find("User, Password"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(std::filesystem::exists(f / "ZUGANG.INI"));
}

TEST(gblDatabase, GlobalCreatedOnceAndFreedAtExit) {
  LoginSettings f;
  CVDB_Init();
  ASSERT_TRUE(CVDB);
  TCV_Database* first = CVDB.get();
  std::filesystem::remove(f / "ZUGANG.INI");
  gblDatabase_Initialize();
  EXPECT_EQ(CVDB.get(), first);
  EXPECT_FALSE(std::filesystem::exists(f / "ZUGANG.INI")) << "not loaded again";
  gblDatabase_Finalize();
  EXPECT_FALSE(CVDB);
}

}  // namespace
}  // namespace quarnel::test
