#include "oCVLogging.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "ZipArchive.h"
#include "cvIO.h"
#include "cvSystem.h"
#include "globaldb.h"
#include "pLogging.h"

namespace quarnel::test {
namespace {

namespace fs = std::filesystem;

// A program folder of the test's own; LOG is where the logging object archives.
class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override { SetExecutablePathForTesting(dir_.str()); }
  void TearDown() override { SetExecutablePathForTesting(""); }

  std::vector<std::string> Files(const std::string& sub) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_ / sub)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string logDir() const { return dir_.str() + "/LOG/"; }

  TempDir dir_;
};

std::vector<std::string> ArchiveLines(const fs::path& zip, std::string* member = nullptr) {
  std::string bytes = ReadFileBytes(zip);
  ZipReader r = ZipReader::OpenMemory(bytes);
  EXPECT_EQ(r.count(), 1u);
  if (member) *member = r.name(0);
  std::vector<std::string> lines;
  std::string text = r.read(0), cur;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      lines.push_back(cur);
      cur.clear();
      ++i;
    } else {
      cur += text[i];
    }
  }
  EXPECT_TRUE(cur.empty()) << "last line without CR LF";
  return lines;
}

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
    parts.push_back(line.substr(start, tab - start));
  parts.push_back(line.substr(start));
  return parts;
}

TEST_F(LogFolder, CreatesLogFolderAndWritesNothingForEmptyBuffer) {
  {
    TLogging log(false);
    EXPECT_EQ(log.LogThread(), nullptr);
    EXPECT_EQ(log.logPath(), logDir());
    EXPECT_EQ(log.logLevel(), mInfo);
    EXPECT_EQ(log.location(), GetComputerName());
    EXPECT_EQ(log.identifier(), "test_data");  // the program's name without extension
    EXPECT_EQ(log.winUser(), GetMyUserName());
    EXPECT_TRUE(fs::is_directory(dir_ / "LOG"));
    log.WriteBufferToFile();
  }
  EXPECT_TRUE(Files("LOG").empty());
}

TEST_F(LogFolder, ExistingLowerCaseFolderIsUsed) {
  fs::create_directory(dir_ / "log");
  TLogging log(false);
  EXPECT_EQ(Files("."), std::vector<std::string>{"log"});
}

TEST_F(LogFolder, BufferBecomesOneArchiveWithFoldedLines) {
  TLogging log(false);
  for (int i = 1; i <= 2; ++i) {
    auto item = std::make_unique<TLogItem>();
    item->id = i;
    item->cfg_Id = 7;
    item->dType = dCatalogue;
    item->location = "PC1";
    item->level = mError;
    item->status = lsSelect;
    item->category = clkNever;
    item->info = "a\tb\r\nc";
    item->iPlus2 = "end";
    log.Buffer().Add(std::move(item));
  }
  log.WriteBufferToFile();
  EXPECT_EQ(log.Buffer().Count(), 0);

  std::vector<std::string> files = Files("LOG");
  ASSERT_EQ(files.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(files[0], m, std::regex("(log_[0-9]{15})\\.ZIP"))) << files[0];
  std::string member;
  std::vector<std::string> lines = ArchiveLines(dir_ / "LOG" / files[0], &member);
  EXPECT_EQ(member, m[1].str() + ".Log");
  ASSERT_EQ(lines.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    std::vector<std::string> v = SplitTabs(lines[i]);
    ASSERT_EQ(v.size(), 20u) << lines[i];
    EXPECT_EQ(v[0], std::to_string(i + 1));
    EXPECT_EQ(v[1], "7");
    EXPECT_TRUE(std::regex_match(v[2], std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d"))) << v[2];
    EXPECT_EQ(v[3], "12");
    EXPECT_EQ(v[4], "PC1");
    EXPECT_EQ(v[10], "7");
    EXPECT_EQ(v[12], "7");
    EXPECT_EQ(v[13], "1");
    EXPECT_EQ(v[14], "a        b | c");
    EXPECT_EQ(v[19], "end");
  }
}

// Continuing the newest archive of the folder: only a small, readable log
// archive is continued; a large one or one that is not a log archive stays.
TEST_F(LogFolder, NewestSmallArchiveIsContinued) {
  enum Kind { kSmallLog, kLargeLog, kSmallOther };
  struct Case {
    Kind kind;
    bool continued;
  };
  for (Case c : {Case{kSmallLog, true}, Case{kLargeLog, false}, Case{kSmallOther, false}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    fs::remove_all(dir_ / "LOG");
    TLogging log(false);
    std::vector<std::string> old{"old1", "old2"};
    if (c.kind == kLargeLog) {
      std::mt19937 rnd(5);
      std::string big;
      for (int i = 0; i < 200000; ++i) big += static_cast<char>('!' + rnd() % 90);
      old.push_back(big);
    }
    if (c.kind == kSmallOther) {
      ZipWriter w;
      w.add("notes.txt", "keep me");
      WriteFileBytes(dir_ / "LOG" / "other.zip", w.finish());
    } else {
      fileToZip(logDir() + "log_old", old);
      EXPECT_TRUE(old.empty());
    }
    std::vector<std::string> fresh{"new1"};
    fileToZip(logDir() + "log_new", fresh);

    std::vector<std::string> files = Files("LOG");
    if (c.continued) {
      ASSERT_EQ(files, std::vector<std::string>{"log_old.ZIP"});
      std::string member;
      EXPECT_EQ(ArchiveLines(dir_ / "LOG" / "log_old.ZIP", &member),
                (std::vector<std::string>{"old1", "old2", "new1"}));
      EXPECT_EQ(member, "log_old.Log");
    } else {
      ASSERT_EQ(files.size(), 2u);
      EXPECT_EQ(ArchiveLines(dir_ / "LOG" / "log_new.ZIP"), std::vector<std::string>{"new1"});
    }
  }
}

TEST_F(LogFolder, FileFromZipAcceptsOnlyLogAndTableMembers) {
  fs::create_directories(dir_ / "z");
  auto make = [&](const std::string& file, const std::string& member) {
    ZipWriter w;
    w.add(member, "l1\r\nl2\r\n");
    WriteFileBytes(dir_ / "z" / file, w.finish());
  };
  make("a.zip", "a.LOG");
  make("b.zip", "b.Tbl");
  make("c.zip", "c.txt");
  WriteFileBytes(dir_ / "z" / "d.zip", "not an archive");
  struct Case {
    std::string file;
    bool ok;
    bool isTbl;
  };
  for (const Case& c : {Case{"a.zip", true, false}, Case{"b.zip", true, true}, Case{"c.zip", false, false},
                        Case{"d.zip", false, false}, Case{"missing.zip", false, false}}) {
    SCOPED_TRACE(c.file);
    std::vector<std::string> text{"stale"};
    bool isTbl = !c.isTbl;
    EXPECT_EQ(fileFromZip((dir_ / "z" / c.file).string(), text, isTbl), c.ok);
    const std::vector<std::string> expected =
        c.ok ? std::vector<std::string>{"l1", "l2"} : std::vector<std::string>{};
    EXPECT_EQ(text, expected);
    if (c.ok) {
      EXPECT_EQ(isTbl, c.isTbl);
    }
  }
  EXPECT_EQ(SearchNewestZIP(dir_.str() + "/empty/"), "");
}

// Loose log files go once they are older than the retention; newer ones and
// files of other names stay.
TEST_F(LogFolder, EraseZipRemovesOnlyFilesPastRetention) {
  TLogging log(false);
  auto touch = [&](const std::string& name, std::chrono::hours age) {
    WriteFileBytes(dir_ / "LOG" / name, "x");
    fs::last_write_time(dir_ / "LOG" / name, fs::file_time_type::clock::now() - age);
  };
  const auto year = std::chrono::hours(24 * 366);
  touch("log_old.Log", 2 * year);
  touch("log_new.Log", std::chrono::hours(1));
  touch("other.Log", 2 * year);
  log.EraseZip();  // retention off: nothing goes
  EXPECT_EQ(Files("LOG").size(), 3u);
  log.setDataDelete(1);
  log.EraseZip();
  EXPECT_EQ(Files("LOG"), (std::vector<std::string>{"log_new.Log", "other.Log"}));
}

TEST(LogDatetime, TextForms) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 1;
  t.tm_mday = 29;
  t.tm_hour = 13;
  t.tm_min = 5;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  TLogTime when = TLogClock::from_time_t(std::mktime(&t));
  EXPECT_EQ(SQLDatetime(dtDateTime, false, when), "2024-02-29 13:05:09");
  EXPECT_EQ(SQLDatetime(dtTime, false, when), "13:05:09");
  EXPECT_EQ(SQLDatetime(dtDate, false, when), "2024-02-29");
  EXPECT_EQ(SQLDatetime(dtDateTime0, true, when), "'2024-02-29 00:00:00'");
  EXPECT_TRUE(std::regex_match(uDatetime(), std::regex("[0-9]{15}")));
}

// The thread runs from creation and the destructor's join returns once the
// stop request is seen.
TEST_F(LogFolder, ThreadRunsUntilDestroyed) {
  auto log = std::make_unique<TLogging>(true);
  ASSERT_NE(log->LogThread(), nullptr);
  EXPECT_FALSE(log->LogThread()->Terminated());
  log.reset();
  EXPECT_TRUE(Files("LOG").empty());
}

TEST_F(LogFolder, StartAndExitSectionsCreateAndFreeTheGlobals) {
  globaldb_Initialize();
  ASSERT_NE(logObj, nullptr);
  EXPECT_NE(logObj->LogThread(), nullptr);
  EXPECT_EQ(logObj->appType(), dCatalogue);
  EXPECT_EQ(logObj->logLevel(), mTrace);
  EXPECT_EQ(logObj->cfg_ID(), 0);
  EXPECT_EQ(logObj->location(), GetComputerName());
  EXPECT_EQ(logObj->identifier(), "test_data");
  EXPECT_EQ(logObj->logPath(), dir_.str() + "/log/");
  globaldb_Finalize();
  EXPECT_EQ(logObj, nullptr);
  EXPECT_EQ(Files("."), std::vector<std::string>{"LOG"});

  pLogging_Initialize();
  ASSERT_NE(doLog, nullptr);
  EXPECT_TRUE(doLog->FSchnittstelle);
  EXPECT_EQ(doLog->FDBConnect, nullptr);
  ASSERT_NE(doLog->FLogFile, nullptr);
  EXPECT_EQ(doLog->FLogFile->FDoLog, doLog);
  EXPECT_EQ(doLog->FLogFile->FLst.fIndex, -1);
  for (const TR_List* l : {&doLog->listen.dienst, &doLog->listen.ClassFunc}) {
    EXPECT_TRUE(l->sorted && l->ignoreDuplicates);
    EXPECT_EQ(l->sIndex, -1);
  }
  pLogging_Finalize();
  EXPECT_EQ(doLog, nullptr);
}

}  // namespace
}  // namespace quarnel::test
