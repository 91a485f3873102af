// The program's start list as a whole, against the rig's main-product database
// `kovamain`: the sections' order, what each has done once the start is over
// and what is undone at exit, and the halt when the settings store cannot reach
// its database.

#include <gtest/gtest.h>

#include <QPointer>
#include <filesystem>
#include <memory>

#include "DBGL.h"
#include "DesignF.h"
#include "Global.h"
#include "IniFilesEx2DB.h"
#include "ProgramFolder.h"
#include "ProgramTestSupport.h"
#include "Quarnel.h"
#include "RealTTF.h"
#include "ScreenCursors.h"
#include "ScriptedAnswerer.h"
#include "TestDatabase.h"
#include "UnitImages.h"
#include "cvIO.h"
#include "cvUtils.h"
#include "cvodbc32.h"
#include "gblDatabase.h"
#include "oCVLogging.h"
#include "oCVText.h"
#include "oQuarnel.h"
#include "o_FilesEx.h"
#include "o_StringEx.h"
#include "readdlg2.h"
#include "rowFormJournal.h"

namespace quarnel::test {
namespace {

// A program folder holding the settings file shipped beside the program.
class StartOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApp();
    WriteFileBytes(program_ / "Quarnel.ini", ShippedSettingsWithTestLogin());
    SetExecutablePathForTesting(program_.str());
    SetProgramFolderForTesting(program_.str());
    setenv("KOVA_SYSCONFDIR", (program_ / "sys").c_str(), 1);
    ProcessOdbcFolder();  // the rig's data sources and the tests' own
  }
  void TearDown() override {
    IniFilesEx2_Finalize();
    SetExecutablePathForTesting("");
    SetProgramFolderForTesting("");
    unsetenv("KOVA_SYSCONFDIR");
  }
  std::filesystem::path operator/(const std::string& name) const { return program_ / name; }

  TempDir program_;
};

TEST_F(StartOrder, SectionsRunInOrderAgainstTheMainDatabaseAndTheirExitsUndoThem) {
  QUARNEL_REQUIRE_SERVER(kMariaDsn);
  WriteMainDatabase(program_.path(), kMainDsn);
  const std::string group = OwnSettingsGroup();
  PrepareLibrary({"-IniFileEx_Group:" + group});
  ScriptedAnswerer answers;
  std::vector<TStartSection> sections = ProgramStartSections();
  std::vector<std::string> names;
  for (const TStartSection& s : sections) names.push_back(s.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{
                "Encode",           "o_StringEx",     "cvIO",      "DBGL",         "o_FilesEx",   "oCVText",
                "cvErrorHandler3T", "Pars_Com",       "RealTTF",   "SimVariables", "MainButtons", "AWSA",
                "pLogging",         "rowFormJournal", "barcodeel", "ST_RECHT",     "PaintBox",    "readdlg2",
                "uhDebugEx",        "mainMDIEvent",   "UserFile",  "globaldb",     "DesignF",     "Global",
                "SimKOVAFunc",      "Parser",         "ParsMain",  "IniFilesEx2",  "gblDatabase", "cvodbc32",
                "oCVLogging"}));

  TStartList list(std::move(sections));
  ASSERT_TRUE(list.Start()) << list.FailedSection() << ": " << list.FailureText();
  EXPECT_TRUE(stringEx && filesEx && CVText && GlConnectionList && logObj && CVDB);
  // The settings store is connected to the main product's database, in the group asked for.
  ASSERT_TRUE(IniFileExDB && IniFileExDB->DBConn());
  EXPECT_EQ(IniFileExDB->DBName(), kMainDsn);
  EXPECT_EQ(IniFileExDB->group(), group);
  EXPECT_TRUE(IniFileExDB->BackupByDB());
  // The files the start wrote are on disk and, but for the login file that was
  // written before the store connected, kept in the database as well.
  for (const char* file : {"ZUGANG.INI", "IniFileEx.ini", "RUNTIME.INI", "DESIGNER.INI"})
    EXPECT_TRUE(std::filesystem::exists(*this / file)) << file;
  TODBCConnection& kovamain = *IniFileExDB->DBConn();
  auto rows = [&](const std::string& name) {
    return kovamain.ODBCInt("select count(*) from inifileex_files where mygroup = " +
                            kovamain.QuoteString(group) + " and name = " + kovamain.QuoteString(name));
  };
  EXPECT_EQ(rows("RUNTIME.INI"), 1);
  EXPECT_EQ(rows("DESIGNER.INI"), 1);
  // Global: the run's identifier and the colours, written back.
  EXPECT_GE(GlobalUniqueRunID.size(), 15u);
  EXPECT_EQ(UseLessColor, 0xFFFF);
  EXPECT_NE(ReadFileBytes(*this / "DESIGNER.INI").find("Uselessfarbe=clYellow"), std::string::npos);
  EXPECT_EQ(KVAPath, program_.str() + "/");
  EXPECT_TRUE(UseDBErrorLOG) << "the ODBC layer's section ran";
  // The small units: the font description and kerning table, two separate
  // hidden image-list forms, and cursor 1 left the arrow (the program holds no
  // eraser picture).
  EXPECT_EQ(RTTF_Font.lfFaceName, "ARIAL");
  ASSERT_TRUE(TFK);
  EXPECT_EQ(TFK->SchriftDaten.size(), 1u);
  QPointer<TFormImages> journalImages = rowFormJournal::FormImages;
  QPointer<TFormImages> scanImages = readdlg2::FormImages;
  ASSERT_TRUE(journalImages && scanImages);
  EXPECT_NE(journalImages, scanImages);
  EXPECT_FALSE(journalImages->isVisible() || scanImages->isVisible());
  EXPECT_FALSE(journalImages->parent() || scanImages->parent());
  EXPECT_EQ(ScreenCursor(1).shape(), Qt::ArrowCursor);

  // An engine connection made after the start, as the main window makes one.
  TestDatabase catalogue(TestEngine::SQLite);
  auto engine = std::make_unique<TQuarnel>();
  engine->initDB(catalogue.dsn(), catalogue.user(), catalogue.password());
  ASSERT_TRUE(engine->isConnection());
  TODBCConnection* engineConnection = engine->DBConnect();

  // The first exit stops the log housekeeping thread while the ODBC layer still runs.
  ASSERT_TRUE(logObj && logObj->LogThread());
  EXPECT_FALSE(logObj->LogThread()->Terminated());
  ProgramStartSections().back().exit();
  EXPECT_TRUE(logObj->LogThread()->Terminated());
  EXPECT_FALSE(CVODBC32IsFinalized);

  list.Exit();
  // The ODBC layer's exit closed every connection, the engine's too; freeing
  // the engine afterwards does not close it again.
  EXPECT_TRUE(CVODBC32IsFinalized);
  EXPECT_TRUE(ConnectionList.empty());
  EXPECT_TRUE(engineConnection->Handle() == SQL_NULL_HDBC);
  EXPECT_FALSE(engineConnection->DatabaseOpen());
  engine.reset();
  EXPECT_FALSE(IniFileExDB) << "the settings unit's exit frees the store";
  EXPECT_FALSE(stringEx || filesEx || CVText || GlConnectionList || logObj || CVDB);
  EXPECT_TRUE(KVAPath.empty());
  EXPECT_FALSE(TFK);
  EXPECT_FALSE(journalImages || scanImages) << "both image-list forms are freed";
  EXPECT_FALSE(rowFormJournal::FormImages || readdlg2::FormImages);
  EXPECT_TRUE(answers.seen().empty());
}

TEST_F(StartOrder, AStoreThatCannotReachItsDatabaseHaltsTheStartWithItsOwnMessageOnly) {
  WriteMainDatabase(program_.path(), "quarnel_no_such_source");
  PrepareLibrary({});
  ScriptedAnswerer answers;
  answers.expect(mrIgnore);  // the layer's question after the failed connect
  answers.expect(mrOk);      // the registry's message
  answers.expect(mrOk);      // the store's message
  TStartList list(ProgramStartSections());
  EXPECT_FALSE(list.Start());
  EXPECT_EQ(list.FailedSection(), "UserFile");
  ASSERT_EQ(answers.seen().size(), 3u) << "no further message after the store's own";
  EXPECT_EQ(answers.seen().back().text,
            "Verbindung zur Datenbank konnte nicht hergestellt werden (TIniFileEx2DB).");
  EXPECT_FALSE(std::filesystem::exists(*this / "RUNTIME.INI")) << "nothing after the halt ran";
  EXPECT_FALSE(stringEx || filesEx || CVText || GlConnectionList) << "the started sections' exits ran";
  EXPECT_FALSE(TFK || rowFormJournal::FormImages || readdlg2::FormImages)
      << "the started sections' exits ran";
  EXPECT_FALSE(logObj) << "globaldb never started";
}

}  // namespace
}  // namespace quarnel::test
