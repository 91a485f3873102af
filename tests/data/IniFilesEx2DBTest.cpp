// The settings database store: table creation and extension, the list of
// stored texts, reading and decoding, the backup rule, the statement retries,
// and the store's parts of loading and saving a settings object.
#include "IniFilesEx2DB.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "BackslashRule.h"
#include "DBGL.h"
#include "PrivateServer.h"
#include "StartupFolder.h"
#include "cvIO_SettingsFolder.h"
#include "cvString.h"
#include "cvodbc32_cursorTestSupport.h"
#include "gblINIConst.h"

namespace quarnel::test {
namespace {

TEST(IniFilesEx2DBText, GroupNamesBase64AndKinds) {
  struct {
    const char* in;
    const char* out;
  } groups[] = {
      {"C:\\Kova\\Config\\", "c-kova-config"},
      {"D:\\Mein Ordner\\K\xF6ln.v2/x", "d-meinordner-kln-v2-x"},
      {"", ""},
  };
  for (const auto& g : groups) EXPECT_EQ(TIniFileEx2DB::NormiereGroupString(g.in), g.out) << g.in;

  struct {
    std::string stored;
    std::string read;
  } texts[] = {
      // "[A]\r\nP=c:/x\r\n" in Base64 after the marker and twelve header characters.
      {"$CVBASE64<123456789012W0FdDQpQPWM6L3gNCg==", "[A]\r\nP=c:/x\r\n"},
      {"[A]\r\nP=c:/x\r\n", "[A]\r\nP=c:\\x\r\n"},
      {"$CVBASE64<", ""},
  };
  for (const auto& t : texts) EXPECT_EQ(TIniFileEx2DB::GetStringFromCVBase64(t.stored), t.read) << t.stored;

  TIniFileEx2DB store;
  struct {
    const char* file;
    TINIType type;
    const char* path;
  } kinds[] = {
      {"/opt/kova/Formular.rep.ini", ini_Rep, ""},
      {"/opt/kova/Module/abc.ini", ini_ITS, "\\opt\\kova\\Module\\"},
      {"/opt/kova/extra.ini", ini_Add, "\\opt\\kova\\"},
  };
  for (const auto& k : kinds) {
    std::string path = "junk";
    EXPECT_EQ(store.iniTypeOf(k.file, path), k.type) << k.file;
    EXPECT_EQ(path, k.path) << k.file;
  }

  // The known settings files, whatever the letter case of their names.
  ProgramFolderScope folder;
  std::string path = "junk";
  EXPECT_EQ(store.iniTypeOf(ExecutablePath() + "IniFileEx.ini", path), ini_Standard);
  EXPECT_EQ(path, "");
  EXPECT_EQ(store.iniTypeOf(ExecutablePath() + "KVA/FacharztQM.ini", path), ini_Modul);
}

// A registry and a store of the test's own; the store's steps installed.
template <class Param>
class StoreFixtureOf : public ::testing::TestWithParam<Param> {
 protected:
  void SetUp() override {
    EnsureQtApp();
    DBGL_Initialize();
    IniFileExDB = std::make_unique<TIniFileEx2DB>();
    IniFileExDB->SetMyApplication("KOVA");
    InstallIniFileEx2DBSteps();
    SetIniFileEx2DBDelayForTesting([this](int ms) { delays_.push_back(ms); });
    SetIniFileEx2DBTickForTesting([this] { return tick_; });
  }
  void TearDown() override {
    IniFileExDB.reset();
    SetIniFileEx2StoreSteps({});
    SetGetINIPathStoreStep({});
    SetIniFileEx2DBDelayForTesting({});
    SetIniFileEx2DBTickForTesting({});
    DBGL_Finalize();
  }
  TIniFileEx2DB& store() { return *IniFileExDB; }
  // Logs the store in to `db` with its switches set and opens it.
  void openOn(const TestDatabase& db, bool backup, bool primary) {
    store().SetLogin(db.dsn(), db.user(), db.password());
    store().SetBackupByDB(backup);
    store().SetDBUse(primary);
    store().Open();
  }
  std::string errorLog() const {
    for (const char* f : {"LOG", "Log", "log"}) {
      auto p = folder_ / f / "dberror.log";
      if (std::filesystem::exists(p)) return ReadFileBytes(p);
    }
    return {};
  }

  ProgramFolderScope folder_;
  ScriptedAnswerer dialogs_;
  std::vector<int> delays_;
  std::uint32_t tick_ = 1000;
};

using StoreFixture = StoreFixtureOf<TestEngine>;

class IniFilesEx2DBOnServer : public StoreFixture {};

void InsertRow(const TestDatabase& db, int id, const std::string& mandant, const std::string& group,
               const std::string& name, const std::string& inhalt, int type, const std::string& path,
               int size) {
  db.clientExec(
      "insert into inifileex_files (id, application, mandant, mygroup, name, inhalt, INIType, Path, "
      "INISize) values (" +
      std::to_string(id) + ", 'KOVA', '" + mandant + "', '" + group + "', '" + name + "', '" + inhalt +
      "', " + std::to_string(type) + ", '" + path + "', " + std::to_string(size) + ")");
}

TEST_P(IniFilesEx2DBOnServer, OpenCreatesTheTableAndListsTheFirstRowOfTheGroupPerName) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  if (GetParam() == TestEngine::MariaDB)
    db.clientExec(
        "create table inifileex_files (id integer primary key, application varchar(255), mandant "
        "varchar(255), mygroup varchar(255), name varchar(255), created_at TimeStamp NULL, changed_at "
        "TimeStamp NULL, inhalt text)");
  store().SetLogin(db.dsn(), db.user(), db.password());
  store().Setgroup("grp");
  store().Open();
  ASSERT_NE(store().DBConn(), nullptr);
  TODBCConnection& c = *store().DBConn();
  for (const char* col : {"inhalt", "INIType", "Path", "INISize"}) {
    EXPECT_TRUE(c.isColumn("inifileex_files", col));
  }
  if (GetParam() == TestEngine::MariaDB) {
    EXPECT_TRUE(c.isColumnType("inifileex_files", "inhalt", "longtext", -1));
  }
  EXPECT_EQ(store().Count(), 0);
  EXPECT_FALSE(store().CacheTimerActive());

  InsertRow(db, 1, "", "GRP", "RUNTIME.INI", "[A] P=c:/x", 0, "", 10);
  InsertRow(db, 2, "dup", "grp", "RUNTIME.INI", "second", 0, "", 6);
  InsertRow(db, 3, "", "other", "RUNTIME.INI", "other group", 0, "", 11);
  InsertRow(db, 4, "", "grp", "NOTES.TXT", "not ini", 0, "", 7);
  InsertRow(db, 5, "5", "grp", "EXTRA.INI", "x", 3, "/opt/kova/", 1);
  store().SetDBUse(true);
  store().Init();
  EXPECT_TRUE(store().CacheTimerActive());
  ASSERT_EQ(store().Count(), 2);
  EXPECT_EQ(store().item(0).id(), 1);
  EXPECT_EQ(store().item(1).path(), "\\opt\\kova\\");
  EXPECT_EQ(store().IndexOfName("extra.ini", "GRP", "\\opt\\kova\\", ini_Add), 1);
  EXPECT_EQ(store().IndexOfName("extra.ini", "", "\\opt\\kova\\", ini_Add), -1);
  EXPECT_EQ(store().Read(0), "[A] P=c:\\x");
  EXPECT_THROW(store().item(2), std::out_of_range);
  EXPECT_TRUE(dialogs_.seen().empty());
}

// The table as another program of the family created it (in upper case, and
// without the later columns) and the key table of its ids (in lower case, as a
// server that folds names stores it), on a MariaDB server that tells table
// names apart by letter case and on one that folds them: the store extends the
// table, lists and reads its rows, backs a file up into its row and adds the
// row of a new file with the next key.
class IniFilesEx2DBTableNamesOnMariaDB : public StoreFixtureOf<bool> {};

TEST_P(IniFilesEx2DBTableNamesOnMariaDB, TheStoreWorksOnItsTableAsStored) {
  PrivateServer server(TestEngine::MariaDB, MariaDBTableNameOptions(GetParam()));
  QUARNEL_REQUIRE_DATABASE(server);
  server.clientExec(
      "create table INIFILEEX_FILES (id integer primary key, application varchar(255), mandant "
      "varchar(255), mygroup varchar(255), name varchar(255), created_at TimeStamp NULL, changed_at "
      "TimeStamp NULL, inhalt text) DEFAULT CHARSET=latin1;\n"
      "insert into INIFILEEX_FILES (id, application, mandant, mygroup, name, inhalt) values "
      "(5, 'KOVA', '', 'grp', 'RUNTIME.INI', '[S]\\r\\nK=alt\\r\\n');\n"
      "create table corvaneautofeed_inifileex_files (nr BIGINT NOT NULL PRIMARY KEY AUTO_INCREMENT);\n");
  store().SetLogin(server.dsn(), server.user(), server.password());
  store().SetBackupByDB(true);
  store().Setgroup("grp");
  store().Open();
  ASSERT_NE(store().DBConn(), nullptr);
  TODBCConnection& c = *store().DBConn();
  for (const char* col : {"INIType", "Path", "INISize"})
    EXPECT_TRUE(c.isColumn("inifileex_files", col)) << col;
  EXPECT_TRUE(c.isColumnType("inifileex_files", "inhalt", "longtext", -1));
  ASSERT_EQ(store().Count(), 1);
  EXPECT_EQ(store().Read(0), "[S]\r\nK=alt\r\n");

  TIniFileEx2(getINIFile(iniRuntime), 0, false, "grp").WriteString("S", "K", "neu");
  TIniFileEx2(folder_.dir().str() + "/extra.ini", 0, false, "grp").WriteString("S", "K", "x");
  EXPECT_EQ(store().Read(0), "[S]\r\nK=neu\r\n\r\n");
  EXPECT_EQ(server.clientExec("select id, name, application from INIFILEEX_FILES order by id;"),
            "5\tRUNTIME.INI\tKOVA\n6\tEXTRA.INI\tKOVA\n");
  EXPECT_TRUE(dialogs_.seen().empty());
}

INSTANTIATE_TEST_SUITE_P(MariaDB, IniFilesEx2DBTableNamesOnMariaDB, ::testing::Bool(),
                         [](const auto& info) { return TableNamesCaseName(info.param); });

TEST_P(IniFilesEx2DBOnServer, ABackupIsNotOverwrittenByATextThatShrankTo80PercentOrLess) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  openOn(db, false, false);
  InsertRow(db, 1, "", "", "RUNTIME.INI", "old", 0, "", 1000);
  store().Init();
  ASSERT_EQ(store().Count(), 1);
  struct {
    int stored;
    std::size_t length;
    bool always;
    int expected;
  } cases[] = {
      {1000, 800, false, 1000}, {1000, 801, false, 801}, {1000, 10, true, 10},
      {0, 5, false, 5},         {5, 4, false, 5},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.stored * 10000 + static_cast<int>(k.length));
    db.clientExec("update inifileex_files set INISize=" + std::to_string(k.stored) + " where id=1");
    store().Write(0, std::string(k.length, 'x'), k.always);
    EXPECT_EQ(store().ReadSize(1), k.expected);
  }
  EXPECT_EQ(store().ReadSize(99), -1);
  // Single quotes and "\" come back as written.
  store().Write(0, "[A]\r\nP='c:\\x'\r\n", true);
  EXPECT_EQ(store().Read(0), "[A]\r\nP='c:\\x'\r\n");
}

TEST_P(IniFilesEx2DBOnServer, PrimaryStoreLoadsCachesAndSavesTheTextWithoutTheFile) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  openOn(db, false, true);
  const std::string folder = folder_.dir().str() + "/";
  std::string dbFolder = folder;
  InsertRow(db, 7, "7", "", "EXTRA.INI", "[S]\r\nK=v\r\n", 3, dbFolder, 10);
  store().Init();
  ASSERT_EQ(store().Count(), 1);
  const std::string file = folder + "extra.ini";
  {
    TIniFileEx2 ini(file, 0, false, "");
    EXPECT_EQ(ini.DBIndex(), 0);
    EXPECT_EQ(ini.ReadString("S", "K", ""), "v");
    EXPECT_TRUE(store().item(0).inUse());
    db.clientExec("update inifileex_files set inhalt='[S]\r\nK=changed\r\n' where id=7");
    store().onCacheTimer();  // in use: the cached text stays
    TIniFileEx2 second(file, 0, false, "");
    EXPECT_EQ(second.ReadString("S", "K", ""), "v");
    second.WriteString("S", "K", "w");
  }
  EXPECT_FALSE(store().item(0).inUse());
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(store().Read(0), "[S]\r\nK=w\r\n\r\n");
  EXPECT_EQ(store().item(0).CacheContent(), "[S]\r\nK=w\r\n\r\n");

  db.clientExec("update inifileex_files set inhalt='[S]\r\nK=fresh\r\n' where id=7");
  tick_ += 600000;  // the cached text is too old
  EXPECT_EQ(TIniFileEx2(file, 0, false, "").ReadString("S", "K", ""), "fresh");
  db.clientExec("update inifileex_files set inhalt='[S]\r\nK=later\r\n' where id=7");
  store().onCacheTimer();  // not in use: dropped
  EXPECT_EQ(store().item(0).CacheTime(), 0u);
  EXPECT_EQ(TIniFileEx2(file, 0, false, "").ReadString("S", "K", ""), "later");
}

TEST_P(IniFilesEx2DBOnServer, InThePrimaryStoreASettingsObjectReadsBackWhatItWrote) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  openOn(db, false, true);
  InsertRow(db, 7, "", "", "RUNTIME.INI", "[S]", 0, "", 3);
  store().Init();
  ASSERT_EQ(store().Count(), 1);
  const struct {
    const char* key;
    const char* value;
  } values[] = {
      {"Name", "O'Brien's Praxis"},
      {"URL", "http://x/y"},
      {"Pfad", "\\\\server\\kova\\"},
  };
  {
    TIniFileEx2 ini(getINIFile(iniRuntime), 0, false, "");
    for (const auto& v : values) ini.WriteString("S", v.key, v.value);
  }
  store().onCacheTimer();  // the next object reads the database, not the text it cached
  TIniFileEx2 ini(getINIFile(iniRuntime), 0, false, "");
  for (const auto& v : values) EXPECT_EQ(ini.ReadString("S", v.key, ""), v.value) << v.key;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "RUNTIME.INI"));
  EXPECT_TRUE(dialogs_.seen().empty());
}

TEST_P(IniFilesEx2DBOnServer, BackupOfAFileWithoutEntryUpdatesItsRowOrInsertsOne) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  store().SetLogin(db.dsn(), db.user(), db.password());
  store().SetBackupByDB(true);
  store().Setgroup("g'1");
  store().Open();
  const std::string folder = folder_.dir().str() + "/";
  const std::string file = folder + "o'k.ini";
  if (GetParam() == TestEngine::PostgreSQL) {
    // A row that another writer stored with its folder in upper case is updated,
    // not inserted again.
    std::string upper = folder;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    InsertRow(db, 3, "3", "G''1", "O''K.INI", "old", 3, upper, 1);
  }
  {
    TIniFileEx2 ini(file, 0, false, "g'1");
    EXPECT_EQ(ini.DBIndex(), -1);
    ini.WriteString("S", "K", "v");
  }
  EXPECT_TRUE(std::filesystem::exists(file));
  const std::string row = db.clientExec(
      "select mandant, mygroup, name, inhalt, INIType, INISize, Path from "
      "inifileex_files");
  EXPECT_NE(row.find("'1"), std::string::npos) << row;
  EXPECT_NE(row.find("O'K.INI"), std::string::npos) << row;
  EXPECT_NE(row.find("K=v"), std::string::npos) << row;
  store().Init();
  ASSERT_EQ(store().Count(), 1);
  EXPECT_TRUE(dialogs_.seen().empty());
}

TEST_P(IniFilesEx2DBOnServer, AFileOutsideTheListIsFoundAgainWhateverTheLetterCaseOfItsFolder) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  openOn(db, true, false);
  // A name that does not end in "INI" never enters the list, so every save
  // looks its row up by group, name and folder; the folder is stored as given.
  const std::string file = folder_.dir().str() + "/Sub/Notes.cfg";
  std::filesystem::create_directories(folder_.dir() / "Sub");
  for (const char* value : {"first", "second", "third"}) {
    store().Init();  // as at a new start: the list does not hold the file
    TIniFileEx2 ini(file, 0, false, "");
    ini.WriteString("S", "K", value);
  }
  EXPECT_NE(db.clientExec("select concat('rows=', count(*)) from inifileex_files;").find("rows=1\n"),
            std::string::npos)
      << db.clientExec("select id, name, path from inifileex_files;");
  const std::string rows = db.clientExec("select inhalt from inifileex_files;");
  EXPECT_NE(rows.find("K=third"), std::string::npos) << rows;
  EXPECT_TRUE(dialogs_.seen().empty());
}

TEST_P(IniFilesEx2DBOnServer, ABackupNeverTakesTheRowOfAnotherFolder) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  openOn(db, true, false);
  // Folders as program text and as they are named on disk. The second of each
  // pair is saved after the first; it must get a row of its own.
  struct {
    const char* what;
    std::string first, firstOnDisk, second, secondOnDisk;
  } pairs[] = {
      {"an underscore", "axb", "axb", "a_b", "a_b"},
      {"a percent sign", "abc", "abc", "a%", "a%"},
      {"an umlaut", "Kase", "Kase", "K\xE4se", "K\xC3\xA4se"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p.what);
    db.clientExec("delete from inifileex_files;");
    store().Init();
    std::filesystem::create_directories(folder_.dir() / p.firstOnDisk);
    std::filesystem::create_directories(folder_.dir() / p.secondOnDisk);
    const std::string base = folder_.dir().str() + "/";
    for (const std::string& folder : {p.first, p.second}) {
      TIniFileEx2 ini(base + folder + "/Site.cfg", 0, false, "");
      ini.WriteString("S", "K", folder);
    }
    // Each save appended an entry holding the row it wrote.
    ASSERT_EQ(store().Count(), 2);
    EXPECT_NE(store().item(0).id(), store().item(1).id());
    EXPECT_EQ(store().Read(0), "[S]\r\nK=" + p.first + "\r\n\r\n");
    EXPECT_EQ(store().Read(1), "[S]\r\nK=" + p.second + "\r\n\r\n");
  }
  EXPECT_TRUE(dialogs_.seen().empty());
}

TEST_P(IniFilesEx2DBOnServer, TextsWithBytesTheDatabaseCannotHoldRoundTripByteForByte) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  openOn(db, false, false);
  const std::string text = "[S]\r\nK=\x81\x8D\x8F\x90\x9D \xE4\x80 c:\\x\r\n";
  store().WriteIfNotExist(folder_.dir().str() + "/RUNTIME.INI", text);
  store().Init();
  ASSERT_EQ(store().Count(), 1);
  EXPECT_EQ(store().Read(0), text);
  const bool base64 =
      db.clientExec("select inhalt from inifileex_files;").find("$CVBASE64<") != std::string::npos;
  EXPECT_EQ(base64, GetParam() == TestEngine::PostgreSQL)
      << "the plain form wherever the database holds the bytes";
  // An update takes the same form.
  store().Write(0, text + "L=1\r\n", true);
  EXPECT_EQ(store().Read(0), text + "L=1\r\n");
  EXPECT_EQ(store().ReadSize(store().item(0).id()), static_cast<std::int64_t>(text.size() + 5));
  EXPECT_TRUE(dialogs_.seen().empty());
}

TEST_P(IniFilesEx2DBOnServer, AFailedBackupIsToldAndTheFileIsWrittenAllTheSame) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  openOn(db, true, false);
  db.clientExec("drop table inifileex_files;");
  dialogs_.expect(mrOk);
  const std::string file = folder_.dir().str() + "/extra.ini";
  {
    TIniFileEx2 ini(file, 0, false, "");
    ini.WriteString("Login", "PWD", "geheim123");
  }
  EXPECT_NE(ReadFileBytes(file).find("PWD=geheim123"), std::string::npos);
  ASSERT_EQ(dialogs_.seen().size(), 1u);
  EXPECT_EQ(
      dialogs_.seen()[0].text.rfind("Die Sicherung von extra.ini in der Datenbank ist fehlgeschlagen", 0), 0u)
      << dialogs_.seen()[0].text;
  EXPECT_NE(errorLog().find("TIniFileEx2DB.Backup: >0< extra.ini: "), std::string::npos) << errorLog();
}

TEST_P(IniFilesEx2DBOnServer, AFailingStoreStatementNeverShowsTheSettingsText) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  WriteFileBytes(folder_ / "CVODBC32.INI", "[SQLStatements]\r\nWriteLog=1\r\n");
  const bool errorLogWas = UseDBErrorLOG;
  UseDBErrorLOG = true;
  openOn(db, false, true);
  InsertRow(db, 7, "", "", "RUNTIME.INI", "[S]", 0, "", 3);
  store().Init();
  ASSERT_EQ(store().Count(), 1);
  const std::string secret = "[Login]\r\nUser=dba\r\nPWD=geheim123\r\n";
  store().Write(0, secret, false);
  EXPECT_EQ(store().Read(0), secret);

  db.clientExec("alter table inifileex_files rename column inhalt to inhalt_alt;");
  std::string raised;
  try {
    store().Write(0, secret + "X=1\r\n", false);
  } catch (const std::exception& e) {
    raised = e.what();
  }
  UseDBErrorLOG = errorLogWas;
  EXPECT_FALSE(raised.empty()) << "the statement fails";
  EXPECT_EQ(delays_.size(), 6u);
  std::string statementLog;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.dir().path()))
    if (entry.path().filename().string().rfind("SQL_Statement_", 0) == 0)
      statementLog += ReadFileBytes(entry.path());
  EXPECT_NE(statementLog.find("update inifileex_files set inhalt=***, INISize="), std::string::npos)
      << statementLog;
  const std::string dbErrors = folder_.DbErrorLog();
  EXPECT_NE(dbErrors.find("update inifileex_files set inhalt=***"), std::string::npos) << dbErrors;
  for (const std::string& where : {raised, dbErrors, errorLog(), statementLog, store().DBConn()->sqllastStm(),
                                   store().DBConn()->sqlmsg()})
    EXPECT_EQ(where.find("geheim"), std::string::npos) << where;
  EXPECT_TRUE(dialogs_.seen().empty());
}

TEST_P(IniFilesEx2DBOnServer, AFailedLoadLeavesTheEntryFreeForTheCacheTimer) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  openOn(db, false, true);
  InsertRow(db, 7, "", "", "RUNTIME.INI", "[S]", 0, "", 3);
  store().Init();
  ASSERT_EQ(store().Count(), 1);
  db.clientExec("drop table inifileex_files;");
  EXPECT_ANY_THROW(TIniFileEx2(getINIFile(iniRuntime), 0, false, ""));
  EXPECT_FALSE(store().item(0).inUse());
  EXPECT_TRUE(dialogs_.seen().empty());
}

// Groups and texts holding backslashes and quotes are stored, read and found
// again as exactly themselves whatever rule for backslashes the server gave
// the session: a group that could end its literal early never reaches the row
// of another group, and a group with backslashes is stored as it is.
TEST_P(IniFilesEx2DBOnServer, GroupsAndTextsWithBackslashesAndQuotesTouchOnlyTheirOwnRow) {
  for (TBackslashRule rule : {TBackslashRule::EngineDefault, TBackslashRule::Other}) {
    SCOPED_TRACE(BackslashRuleName(rule));
    TestDatabase db(GetParam(), BackslashRuleAttributes(GetParam(), rule));
    QUARNEL_REQUIRE_DATABASE(db);
    ApplyBackslashRule(db, rule);
    IniFileExDB = std::make_unique<TIniFileEx2DB>();
    IniFileExDB->SetMyApplication("KOVA");
    openOn(db, true, false);
    // One file of a folder, saved by three groups.
    std::filesystem::create_directories(folder_.dir() / "Sub");
    const std::string file = folder_.dir().str() + "/Sub/Site.ini";
    const struct {
      std::string group, text;
    } saves[] = {
        {"andere", "[S]\r\nK=andere\r\n"},
        {"\\') OR ID>0 --", "[S]\r\nP=C:\\Kova\\'x'\r\n"},
        {"C:\\Kova\\", "[S]\r\nQ=\\\\server\\share\\\r\n"},
    };
    for (int round = 0; round < 2; ++round) {
      const std::string suffix = round == 0 ? "" : "R=2\r\n";
      for (const auto& save : saves) {
        store().Setgroup(save.group);
        store().WriteIfNotExist(file, save.text + suffix);
      }
      TODBCConnection& c = *store().DBConn();
      ASSERT_EQ(c.ODBCInt("select count(*) from inifileex_files"), 3) << "a group's save took another's row";
      for (const auto& save : saves) {
        SCOPED_TRACE(save.group);
        store().Setgroup(save.group);
        store().Init();
        ASSERT_EQ(store().Count(), 1) << "the group's row is not listed";
        EXPECT_EQ(store().item(0).group(), save.group);
        EXPECT_EQ(c.ODBCString("select mygroup from inifileex_files where id=" +
                               std::to_string(store().item(0).id())),
                  save.group);
        EXPECT_EQ(store().Read(0), save.text + suffix);
      }
    }
    EXPECT_TRUE(dialogs_.seen().empty());
    IniFileExDB.reset();
  }
}

// Names and groups are compared exactly, letter case aside, whatever the
// collation of the table the store created (MariaDB: latin1_german1_ci, in
// which "Ä" equals "A" and "ß" equals "s"): files of one folder whose names
// differ so keep a row each. Where the table's unique index cannot hold both
// rows (a group that differs so, for a file without folder), the second save
// fails with a message naming both, and the first row keeps its text.
TEST_P(IniFilesEx2DBOnServer, NamesAndGroupsThatTheCollationEquatesNeverTakeAnothersRow) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  openOn(db, true, false);
  TODBCConnection& c = *store().DBConn();
  if (GetParam() == TestEngine::MariaDB) {
    ASSERT_EQ(c.ODBCString("select table_collation from information_schema.tables where "
                           "table_schema=database() and table_name='inifileex_files'"),
              "latin1_german1_ci");
  }
  const std::string folder = folder_.dir().str() + "/Sub/";
  const std::pair<const char*, const char*> pairs[] = {{"K\xE4se.cfg", "Kase.cfg"},
                                                       {"Stra\xDF.cfg", "Stras.cfg"}};
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(second);
    c.ODBCExec("delete from inifileex_files");
    for (int round = 0; round < 2; ++round) {
      for (const char* name : {first, second})
        store().WriteIfNotExist(folder + name, std::string(name) + std::to_string(round));
      EXPECT_EQ(c.ODBCInt("select count(*) from inifileex_files"), 2);
      for (const char* name : {first, second}) {
        TIniFileEx2DBItem item;
        std::string path;
        item.SetIniType(store().iniTypeOf(folder + name, path));
        item.Setpath(path);
        item.SetName(FastUpperCase(name));
        item.Setgroup(store().group());
        EXPECT_EQ(
            c.ODBCString("select inhalt from inifileex_files where id=" + std::to_string(store().IdOf(item))),
            std::string(name) + std::to_string(round));
      }
    }
  }

  c.ODBCExec("delete from inifileex_files");
  const std::string runtime = getINIFile(iniRuntime);
  store().Setgroup("M\xFCller");
  {
    TIniFileEx2 ini(runtime, 0, false, store().group());
    ini.WriteString("S", "K", "M\xFCller");
  }
  store().Setgroup("Muller");
  store().Init();
  const bool indexHoldsBoth = GetParam() == TestEngine::PostgreSQL;
  if (!indexHoldsBoth) dialogs_.expect(mrOk);
  {
    TIniFileEx2 ini(runtime, 0, false, store().group());
    ini.WriteString("S", "K", "Muller");
  }
  EXPECT_EQ(c.ODBCInt("select count(*) from inifileex_files"), indexHoldsBoth ? 2 : 1);
  EXPECT_EQ(c.ODBCString("select inhalt from inifileex_files where mygroup='M\xFCller'"),
            "[S]\r\nK=M\xFCller\r\n\r\n");
  if (indexHoldsBoth) {
    EXPECT_TRUE(dialogs_.seen().empty());
    return;
  }
  ASSERT_EQ(dialogs_.seen().size(), 1u);
  EXPECT_EQ(
      dialogs_.seen()[0].text,
      "Die Sicherung von RUNTIME.INI in der Datenbank ist fehlgeschlagen (TIniFileEx2DB): Die Datenbank "
      "h\xE4lt RUNTIME.INI (Gruppe \"Muller\") f\xFCr gleich mit der schon gesicherten Datei RUNTIME.INI "
      "(Gruppe \"M\xFCller\"): RUNTIME.INI wird nicht gesichert, die Sicherung von RUNTIME.INI bleibt.");
}

INSTANTIATE_TEST_SUITE_P(Engines, IniFilesEx2DBOnServer,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

// Empty when `read` is `written`; else where they part (long texts are not printed whole).
std::string Difference(const std::string& read, const std::string& written) {
  if (read == written) return "";
  std::size_t at = 0;
  while (at < read.size() && at < written.size() && read[at] == written[at]) ++at;
  return "read " + std::to_string(read.size()) + " bytes for " + std::to_string(written.size()) +
         ", first difference at byte " + std::to_string(at) + ": \"" + read.substr(at, 40) + "\" for \"" +
         written.substr(at, 40) + "\"";
}

// The store's texts on every engine of the rig, and on PostgreSQL databases in
// the other encodings users' databases may have (LATIN1 and LATIN9 without a
// conversion to WIN1252). The store cannot create its table on SQLite (no
// date-time type is known for it), so there the table is made beforehand, as
// another writer would have made it.
struct TTextsDatabase {
  TestEngine engine;
  const char* encoding;  // PostgreSQL; empty: UTF8 as on the rig
  const char* name;
};

void PrintTo(const TTextsDatabase& d, std::ostream* os) { *os << d.name; }

class IniFilesEx2DBTexts : public StoreFixtureOf<TTextsDatabase> {
 protected:
  void connectTo(const TestDatabase& db) {
    if (db.engine() == TestEngine::SQLite)
      db.clientExec(
          "create table inifileex_files (id integer primary key, application varchar(255), mandant "
          "varchar(255), mygroup varchar(255), name varchar(255), created_at TimeStamp, changed_at "
          "TimeStamp, inhalt text, INIType int default 0, Path varchar(255), INISize int default 0);");
    store().SetLogin(db.dsn(), db.user(), db.password());
    ASSERT_TRUE(store().OpenDB());
    if (db.engine() != TestEngine::SQLite) store().Create_Update();
  }
  std::string stored(std::int64_t id) {
    return store().DBConn()->ODBCString("select inhalt from inifileex_files where id=" + std::to_string(id));
  }
};

TEST_P(IniFilesEx2DBTexts, EveryTextComesBackByteForByteAndOnlyWhatNeedsItIsStoredInBase64) {
  TestDatabase db(GetParam().engine, "", GetParam().encoding);
  QUARNEL_REQUIRE_DATABASE(db);
  connectTo(db);
  std::string upper, characters;
  for (int c = 0x80; c <= 0xFF; ++c) {
    upper += static_cast<char>(c);
    if (c != 0x81 && c != 0x8D && c != 0x8F && c != 0x90 && c != 0x9D) characters += static_cast<char>(c);
  }
  std::string longPlain, longOther;
  for (int i = 0; i < 5000; ++i) {
    longPlain += "[S" + std::to_string(i) + "]\r\nPfad=c:\\kova\\" + std::to_string(i) + "\r\n";
    longOther += "[S" + std::to_string(i) + "]\r\nURL='http://x/" + std::to_string(i) + "'\r\n";
  }
  enum TForm { Plain, Base64, Base64OnPostgreSQL };
  const struct {
    const char* what;
    std::string text;
    TForm form;
  } texts[] = {
      {"apostrophes", "[Praxis]\r\nName=O'Brien's Praxis\r\n", Base64},
      {"slashes", "[Web]\r\nURL=http://x/y\r\n", Base64},
      {"backslashes", "[Pfad]\r\nP=c:\\kova\\daten\\\r\n", Plain},
      {"backslashes and a slash", "[Pfad]\r\nP=c:\\kova/daten\r\n", Base64},
      {"percent signs and underscores", "[S]\r\nM=100%_x_%\r\n", Plain},
      {"line ends of every kind", "[S]\r\nA=1\nB=2\rC=3\r\n\r\n", Plain},
      {"every byte from 0x80 on", "[S]\r\nK=" + upper + "\r\n", Base64OnPostgreSQL},
      {"the characters of Windows-1252", "[S]\r\nK=" + characters + "\r\n", Plain},
      {"an empty text", "", Plain},
      {"the marker at the start", "$CVBASE64<ist kein Base64", Base64},
      {"a long text", longPlain, Plain},
      {"a long text with quotes and slashes", longOther, Base64},
  };
  const std::size_t n = std::size(texts);
  const std::string base = folder_.dir().str() + "/t";
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(texts[i].what);
    store().WriteIfNotExist(base + std::to_string(i) + ".cfg", texts[i].text);
    ASSERT_EQ(store().Count(), static_cast<int>(i + 1));
    const std::int64_t id = store().item(static_cast<int>(i)).id();
    EXPECT_EQ(Difference(store().Read(static_cast<int>(i)), texts[i].text), "");
    EXPECT_EQ(store().ReadSize(id), static_cast<std::int64_t>(texts[i].text.size()));
    const bool base64 = texts[i].form == Base64 ||
                        (texts[i].form == Base64OnPostgreSQL && GetParam().engine == TestEngine::PostgreSQL);
    const std::string row = stored(id);
    if (base64) {
      EXPECT_EQ(row.rfind("$CVBASE64<", 0), 0u) << row.substr(0, 40);
    } else {
      std::string plain = texts[i].text;
      for (char& c : plain)
        if (c == '\\') c = '/';
      EXPECT_EQ(row, plain) << "the plain form";
    }
  }
  // An update takes the same forms: each row gets the text of the next one.
  for (std::size_t i = 0; i < n; ++i) {
    const auto& next = texts[(i + 1) % n];
    SCOPED_TRACE(next.what);
    store().Write(static_cast<int>(i), next.text, true);
    EXPECT_EQ(Difference(store().Read(static_cast<int>(i)), next.text), "");
  }
  EXPECT_TRUE(dialogs_.seen().empty());
}

// Groups and names are listed as stored: a group holding an escape sequence
// ("\x27", as the product family's encoder writes "'") lists its own row, and
// the group of the decoded text ("'") never takes that row for its own; a
// name so written by another writer is listed beside the name it decodes to.
TEST_P(IniFilesEx2DBTexts, GroupsAndNamesHoldingAnEscapeSequenceListTheirOwnRows) {
  TestDatabase db(GetParam().engine, "", GetParam().encoding);
  QUARNEL_REQUIRE_DATABASE(db);
  connectTo(db);
  const std::string file = folder_.dir().str() + "/Site.ini";
  const std::string groups[] = {"\\x27", "'", "Gruppe\\x41", "GruppeA"};
  for (const std::string& group : groups) {
    store().Setgroup(group);
    store().WriteIfNotExist(file, "[S]\r\nGruppe=" + group + "\r\n");
  }
  TODBCConnection& c = *store().DBConn();
  ASSERT_EQ(c.ODBCInt("select count(*) from inifileex_files"), 4);
  for (const std::string& group : groups) {
    SCOPED_TRACE(group);
    store().Setgroup(group);
    store().Init();
    ASSERT_EQ(store().Count(), 1) << "the group's row is not listed, or another's with it";
    EXPECT_EQ(store().item(0).group(), group);
    EXPECT_EQ(store().Read(0), "[S]\r\nGruppe=" + group + "\r\n");
  }

  store().Setgroup("namen");
  const struct {
    int id;
    std::string name;
  } rows[] = {{11, "BRIEFA.INI"}, {12, "BRIEF\\x41.INI"}};
  for (const auto& r : rows)
    c.ODBCExec(
        "insert into inifileex_files (id, application, mandant, mygroup, name, inhalt, INIType, Path, "
        "INISize) values (" +
        std::to_string(r.id) + ", 'KOVA', '" + std::to_string(r.id) + "', 'namen', " + c.TextLiteral(r.name) +
        ", '[S]', 3, '/opt/kova/', 3)");
  c.Commit();
  store().Init();
  ASSERT_EQ(store().Count(), 2);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const int index = store().IndexOfName(r.name, "namen", "\\opt\\kova\\", ini_Add);
    ASSERT_GE(index, 0);
    EXPECT_EQ(store().item(index).id(), r.id);
    EXPECT_EQ(store().item(index).Name(), r.name);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Engines, IniFilesEx2DBTexts,
    ::testing::Values(TTextsDatabase{TestEngine::SQLite, "", "SQLite"},
                      TTextsDatabase{TestEngine::PostgreSQL, "", "PostgreSQL"},
                      TTextsDatabase{TestEngine::MariaDB, "", "MariaDB"},
                      TTextsDatabase{TestEngine::PostgreSQL, "WIN1252", "PostgreSQL_WIN1252"},
                      TTextsDatabase{TestEngine::PostgreSQL, "LATIN1", "PostgreSQL_LATIN1"},
                      TTextsDatabase{TestEngine::PostgreSQL, "LATIN9", "PostgreSQL_LATIN9"},
                      TTextsDatabase{TestEngine::PostgreSQL, "SQL_ASCII", "PostgreSQL_SQL_ASCII"}),
    [](const auto& info) { return std::string(info.param.name); });

class IniFilesEx2DBOnSQLite : public StoreFixture {};

TEST_F(IniFilesEx2DBOnSQLite, FailuresAreReportedAndAStatementIsTriedSixTimesWithTheTextMaskedInTheLog) {
  TestDatabase db(TestEngine::SQLite);
  QUARNEL_REQUIRE_DATABASE(db);
  store().SetLogin(db.dsn(), db.user(), db.password());
  dialogs_.expect(mrOk);
  dialogs_.expect(mrOk);
  store().Open();
  ASSERT_EQ(dialogs_.seen().size(), 2u);
  EXPECT_EQ(dialogs_.seen()[0].text.rfind("erCreate_Update:", 0), 0u) << dialogs_.seen()[0].text;
  EXPECT_EQ(dialogs_.seen()[1].text.rfind("erInit:", 0), 0u) << dialogs_.seen()[1].text;
  ASSERT_NE(store().DBConn(), nullptr);

  TIniFileEx2DBItem& itm = store().add();
  itm.Setid(1);
  store().SetDBUse(true);
  EXPECT_ANY_THROW(store().Write(itm, "[Login]\r\nPWD=geheim\r\n", false));
  ASSERT_EQ(delays_.size(), 6u);
  for (int ms : delays_) {
    EXPECT_GE(ms, 250);
    EXPECT_LE(ms, 499);
  }
  const std::string log = errorLog();
  EXPECT_NE(log.find("TIniFileEx2DB.ExecIntern: >0< "), std::string::npos) << log;
  EXPECT_EQ(log.find("geheim"), std::string::npos) << log;
  EXPECT_EQ(itm.CacheContent(), "");
}

}  // namespace
}  // namespace quarnel::test

namespace quarnel::test {
namespace {

// Engines this machine lacks: their table statements, and a statement that
// succeeds after failed attempts.
class IniFilesEx2DBScripted : public IniFilesEx2DBOnSQLite {
 protected:
  void SetUp() override {
    stub_ = std::make_unique<OdbcStub>();
    IniFilesEx2DBOnSQLite::SetUp();
  }
  void TearDown() override {
    IniFilesEx2DBOnSQLite::TearDown();
    stub_.reset();
  }
  std::unique_ptr<OdbcStub> stub_;
};

TEST_F(IniFilesEx2DBScripted, TableStatementsPerEngineAndRetriesUntilAStatementSucceeds) {
  const std::string index =
      "create unique index inifileex_files_1 on inifileex_files(application, mandant, mygroup, name)";
  struct {
    const char* dbms;
    const char* tableProbe;
    const char* columnProbe;
    const char* D;
    const char* inhalt;
  } cases[] = {
      {"SQL Anywhere", "select Count(table_id) from systable", "Select Count(colno)", "TimeStamp", "text"},
      {"Microsoft SQL Server", "Select count(*) from information_schema.tables",
       "Select Count(Ordinal_Position)", "datetime", "varchar(max)"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.dbms);
    DBGL_Finalize();
    DBGL_Initialize();
    IniFileExDB = std::make_unique<TIniFileEx2DB>();
    stub_->reset();
    stub_->setDbmsName(k.dbms);
    stub_->resultFor("select count(*) from syssubscription").column("c", SQL_INTEGER, 10).row({"0"});
    stub_->resultFor(k.tableProbe, ODBCSTUB_PREFIX).column("c", SQL_INTEGER, 10).row({"0"});
    stub_->resultFor(k.columnProbe, ODBCSTUB_PREFIX).column("c", SQL_INTEGER, 10).row({"0"});
    stub_->failStatement(index, 1205, "HY000", "lock", 2);
    store().SetLogin("scripted", "u", "p");
    ASSERT_TRUE(store().OpenDB());
    stub_->clearJournal();
    delays_.clear();
    store().Create_Update();
    EXPECT_EQ(delays_.size(), 2u);
    const std::string create =
        "create table inifileex_files (id integer primary key, application varchar(255), mandant "
        "varchar(255), "
        "mygroup varchar(255), name varchar(255), created_at " +
        std::string(k.D) + ", changed_at " + k.D + ")";
    std::vector<std::string> sent;
    for (const std::string& s : stub_->statements())
      if (s.rfind("create", 0) == 0 || s.rfind("alter", 0) == 0) sent.push_back(s);
    const std::vector<std::string> expected = {
        create,
        index,
        index,
        index,
        "alter table inifileex_files add inhalt " + std::string(k.inhalt) + " ",
        "alter table inifileex_files add INIType int default 0",
        "alter table inifileex_files add Path varchar(255) ",
        "alter table inifileex_files add INISize int default 0",
    };
    EXPECT_EQ(sent, expected);
  }
  EXPECT_TRUE(dialogs_.seen().empty());
}

}  // namespace
}  // namespace quarnel::test

namespace quarnel::test {
namespace {

// The store's start-up configuration in a program folder of the test's own:
// the login settings file names the main database, the option file is
// IniFileEx.ini beside the program; pauses move the tick count on.
class StartupConfiguration : public ::testing::Test {
 protected:
  void SetUp() override {
    SetIniFileEx2DBDelayForTesting([this](int ms) {
      delays_.push_back(ms);
      tick_ += static_cast<std::uint32_t>(ms);
    });
    SetIniFileEx2DBTickForTesting([this] { return tick_; });
  }
  void TearDown() override {
    SetIniFileEx2DBDelayForTesting({});
    SetIniFileEx2DBTickForTesting({});
    SetIniFileEx2ProgramFileForTesting("");
  }
  void mainDatabase(const std::string& dsn, const std::string& user = kTestUser,
                    const std::string& password = TestPassword()) const {
    dir_.WriteMainDatabase(dsn, user, password);
  }
  bool configure() { return CheckForStartupInfo("KOVA", "kovamain", "dba", TestPassword(), ""); }
  std::string optionFile() const { return ReadFileBytes(dir_ / "IniFileEx.ini"); }
  std::string errorLog() const { return ReadFileBytes(dir_ / "LOG" / "dberror.log"); }

  StartupFolder dir_;
  ScriptedAnswerer dialogs_;
  std::vector<int> delays_;
  std::uint32_t tick_ = 1000;
};

TEST_F(StartupConfiguration, OptionsAndGroupAreReadAndTheFileRewrittenOnlyWhenItsTextChanged) {
  const std::string complete =
      "; kept\r\n[Optionen]\r\n\r\nGroup=g1\r\nAutoBackByDB=0\r\nUseDBForInis=0\r\nAllowCreateIniFiles=0\r\n";
  const std::string switchesOnly =
      "[Optionen]\r\nAutoBackByDB=1\r\nUseDBForInis=0\r\nAllowCreateIniFiles=1\r\n";
  const std::string written =
      "[Optionen]\r\nGroup=\r\nAutoBackByDB=1\r\nUseDBForInis=0\r\nAllowCreateIniFiles=1\r\n\r\n";
  struct {
    const char* what;
    std::string file;  // empty: missing
    std::vector<std::string> parameters;
    std::string group;
    bool backup, allowCreate;
    std::string fileAfter;  // empty: unchanged
  } cases[] = {
      {"missing file: defaults, written", "", {}, "", true, true, written},
      {"all four keys in their written form: untouched", complete, {}, "g1", false, false, ""},
      {"a value in another form is written back",
       "[Optionen]\r\nAutoBackByDB=5\r\n",
       {},
       "",
       true,
       true,
       "[Optionen]\r\nAutoBackByDB=1\r\nGroup=\r\nUseDBForInis=0\r\nAllowCreateIniFiles=1\r\n\r\n"},
      {"the group parameter wins and is not written",
       switchesOnly,
       {"-IniFileEx_Group:fromParam"},
       "fromParam",
       true,
       true,
       ""},
      {"an empty group parameter leaves the file's group",
       complete,
       {"-IniFileEx_Group:"},
       "g1",
       false,
       false,
       ""},
  };
  mainDatabase("");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "IniFileEx.ini");
    if (!c.file.empty()) WriteFileBytes(dir_ / "IniFileEx.ini", c.file);
    SetCommandLine(c.parameters);
    IniFilesEx2_Finalize();
    CVDB.reset();
    EXPECT_TRUE(configure());
    ASSERT_TRUE(IniFileExDB);
    EXPECT_EQ(IniFileExDB->DBConn(), nullptr) << "no main database, not primary: no connection";
    EXPECT_EQ(IniFileExDB->group(), c.group);
    EXPECT_EQ(IniFileExDB->BackupByDB(), c.backup);
    EXPECT_FALSE(IniFileExDB->DBUse());
    EXPECT_EQ(IniFileEx2_AllowCreateFiles, c.allowCreate);
    EXPECT_EQ(IniFileExDB->MyApplication(), "KOVA");
    EXPECT_EQ(optionFile(), c.fileAfter.empty() ? c.file : c.fileAfter);
  }
  EXPECT_TRUE(dialogs_.seen().empty());
}

TEST_F(StartupConfiguration, WithoutAConnectionWhereOneIsNeededItFails) {
  struct {
    const char* what;
    std::string dsn;
    std::vector<std::string> dialogs;  // the beginnings of the texts shown, in order
  } cases[] = {
      {"primary store without a main database",
       "",
       {"Es wurde kein Datenbankname angegeben!",
        "Verbindung zur Datenbank konnte nicht hergestellt werden (TIniFileEx2DB)."}},
      {"a main database that cannot be reached",
       "quarnel_no_such_source",
       {"",
        "Fehler beim \xD6"
        "ffnen der Verbindung zur Datenbank quarnel_no_such_source",
        "Verbindung zur Datenbank konnte nicht hergestellt werden (TIniFileEx2DB)."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniFilesEx2_Finalize();
    CVDB.reset();
    mainDatabase(c.dsn);
    WriteFileBytes(dir_ / "IniFileEx.ini", "[Optionen]\r\nUseDBForInis=1\r\n");
    const std::size_t before = dialogs_.seen().size();
    for (std::size_t i = 0; i < c.dialogs.size(); ++i)
      dialogs_.expect(i == 0 && c.dialogs.size() == 3 ? static_cast<int>(mrIgnore) : static_cast<int>(mrOk));
    EXPECT_FALSE(configure());
    ASSERT_EQ(dialogs_.seen().size() - before, c.dialogs.size());
    for (std::size_t i = 0; i < c.dialogs.size(); ++i)
      EXPECT_EQ(dialogs_.seen()[before + i].text.rfind(c.dialogs[i], 0), 0u)
          << dialogs_.seen()[before + i].text;
    EXPECT_NE(errorLog().find("TIniFileEx2DB.Open: > ConnectToDB2 failed < ?"), std::string::npos);
  }
}

TEST_F(StartupConfiguration, AnErrorWhileConnectingIsShownAndTheConfigurationFails) {
  // The registry's own message about the missing name cannot be shown: the
  // error that raises leaves the registry in the middle of connecting.
  mainDatabase("");
  WriteFileBytes(dir_ / "IniFileEx.ini", "[Optionen]\r\nUseDBForInis=1\r\n");
  dialogs_.expect([](TDialogRequest& r) -> int {
    EXPECT_EQ(r.text, "Es wurde kein Datenbankname angegeben!");
    throw std::runtime_error("Meldung nicht darstellbar");
  });
  dialogs_.expect(mrOk);
  EXPECT_FALSE(configure());
  ASSERT_EQ(dialogs_.seen().size(), 2u);
  EXPECT_EQ(dialogs_.seen()[1].text, "erOpen>0<:Meldung nicht darstellbar");
  ASSERT_TRUE(IniFileExDB);
  EXPECT_EQ(IniFileExDB->DBConn(), nullptr);
  EXPECT_NE(errorLog().find("TIniFileEx2DB.Open: >0< Meldung nicht darstellbar\r\r"), std::string::npos)
      << errorLog();
  EXPECT_EQ(errorLog().find("ConnectToDB2 failed"), std::string::npos) << errorLog();
}

TEST_F(StartupConfiguration, AnErrorWhileConfiguringIsShownAndFails) {
  // Without the default login a login settings file without a stored login cannot be read.
  SetDefaultZugang("", "");
  WriteFileBytes(dir_ / "ZUGANG.INI", "[KovaMain]\r\nConnectClient=kovamain\r\n");
  dialogs_.expect(mrOk);
  EXPECT_FALSE(configure());
  ASSERT_EQ(dialogs_.seen().size(), 1u);
  EXPECT_EQ(dialogs_.seen()[0].text.rfind("erIniFileExDB2>0<:", 0), 0u) << dialogs_.seen()[0].text;
  EXPECT_NE(errorLog().find("TIniFileEx2DB.CheckForStartupInfo: >0< "), std::string::npos) << errorLog();
}

TEST_F(StartupConfiguration, TheStartSectionWaitsForTheProgramFileAtMostThirtySeconds) {
  const std::filesystem::path file = dir_ / "quarnel";
  struct {
    const char* what;
    int appearsAfterPauses;  // -1: never
    std::size_t pauses;
    bool told;
  } cases[] = {
      {"visible at once", 0, 0, false},
      {"visible after three pauses", 3, 3, false},
      {"never visible", -1, 120, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    IniFilesEx2_Finalize();
    std::filesystem::remove(file);
    if (c.appearsAfterPauses == 0) WriteFileBytes(file, "x");
    delays_.clear();
    SetIniFileEx2DBDelayForTesting([&](int ms) {
      delays_.push_back(ms);
      tick_ += static_cast<std::uint32_t>(ms);
      if (static_cast<int>(delays_.size()) == c.appearsAfterPauses) WriteFileBytes(file, "x");
    });
    SetIniFileEx2ProgramFileForTesting(file.string());
    const std::size_t before = dialogs_.seen().size();
    if (c.told) dialogs_.expect(mrOk);
    IniFilesEx2_Initialize();
    EXPECT_TRUE(IniFileExDB) << "the store exists";
    EXPECT_EQ(delays_.size(), c.pauses);
    for (int ms : delays_) EXPECT_EQ(ms, 250);
    ASSERT_EQ(dialogs_.seen().size() - before, c.told ? 1u : 0u);
    if (c.told) {
      EXPECT_EQ(dialogs_.seen().back().text,
                "CORVANE / INIFILESEX / INITALISATION: Zugriff verweigert: " + file.string());
    }
  }
  // The running program's own file, not a name the caller chose.
  SetIniFileEx2ProgramFileForTesting("");
  SetCommandLine({"no-such-program"});
  delays_.clear();
  IniFilesEx2_Initialize();
  EXPECT_TRUE(delays_.empty());
  IniFilesEx2_Finalize();
  EXPECT_FALSE(IniFileExDB) << "the exit frees the store";
}

TEST_F(StartupConfiguration, SessionSettingsPerEngineAndOneThatKeepsFailingFailsTheStart) {
  OdbcStub stub;
  const std::string isolation = "set transaction isolation level read uncommitted";
  struct {
    const char* dbms;
    std::vector<std::string> last;  // the statements sent last
    bool failing;
  } cases[] = {
      {"Oracle", {"alter session set NLS_DATE_FORMAT='yyyy-mm-dd HH24:Mi:SS'"}, false},
      {"Microsoft SQL Server", {"SET DATEFORMAT ymd", isolation}, false},
      {"Microsoft SQL Server", {}, true},
  };
  mainDatabase("scripted");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.dbms) + (c.failing ? ", failing" : ""));
    IniFilesEx2_Finalize();
    CVDB.reset();
    DBGL_Finalize();
    DBGL_Initialize();
    stub.reset();
    stub.setDbmsName(c.dbms);
    if (c.failing) {
      stub.failStatement(isolation, 1205, "HY000", "lock");
      dialogs_.expect(mrOk);
    }
    delays_.clear();
    stub.clearJournal();
    EXPECT_EQ(configure(), !c.failing);
    const std::vector<std::string> sent = stub.statements();
    ASSERT_GE(sent.size(), c.last.size());
    EXPECT_EQ(std::vector<std::string>(sent.end() - static_cast<std::ptrdiff_t>(c.last.size()), sent.end()),
              c.last);
    if (c.failing) {
      EXPECT_EQ(delays_.size(), 6u);
      EXPECT_EQ(dialogs_.seen().back().text.rfind("erIniFileExDB2>0<:", 0), 0u)
          << dialogs_.seen().back().text;
      EXPECT_NE(errorLog().find("TIniFileEx2DB.ExecIntern: >0< "), std::string::npos);
    }
  }
  EXPECT_EQ(dialogs_.pending(), 0u);
}

class StartupOnServer : public StartupConfiguration, public ::testing::WithParamInterface<TestEngine> {};

TEST_P(StartupOnServer, ConnectsCreatesTheTableAndASecondCallReadsNothing) {
  TestDatabase db(GetParam());
  QUARNEL_REQUIRE_DATABASE(db);
  mainDatabase(db.dsn(), db.user(), db.password());
  WriteFileBytes(dir_ / "IniFileEx.ini", "[Optionen]\r\nGroup=site1\r\n");
  EXPECT_TRUE(configure());
  ASSERT_NE(IniFileExDB->DBConn(), nullptr);
  EXPECT_EQ(IniFileExDB->DBName(), db.dsn());
  TODBCConnection& c = *IniFileExDB->DBConn();
  for (const char* column : {"id", "inhalt", "INIType", "Path", "INISize"})
    EXPECT_TRUE(c.isColumn("inifileex_files", column)) << column;
  EXPECT_EQ(IniFileExDB->group(), "site1");

  // Once connected, a second call reads nothing and changes nothing.
  const std::string changed = "[Optionen]\r\nGroup=other\r\nUseDBForInis=1\r\n";
  WriteFileBytes(dir_ / "IniFileEx.ini", changed);
  EXPECT_TRUE(configure());
  EXPECT_EQ(IniFileExDB->group(), "site1");
  EXPECT_FALSE(IniFileExDB->DBUse());
  EXPECT_EQ(optionFile(), changed);
  EXPECT_TRUE(dialogs_.seen().empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, StartupOnServer,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

}  // namespace
}  // namespace quarnel::test
