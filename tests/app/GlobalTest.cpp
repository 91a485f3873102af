// The catalogue tool's own start section: the run's identifier and the four
// colours of DESIGNER.INI with their defaults, fallbacks and write-back.
#include "Global.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>

#include "IniFilesEx2DB.h"
#include "ScriptedAnswerer.h"
#include "StartupFolder.h"

namespace quarnel {
namespace {

// A program folder whose login settings name no main database, so that the
// settings store's start-up configuration connects to nothing. The store's
// steps are left out: without a main database each backup would ask the
// connection registry for one without a name, which it answers with a message.
class GlobalSection : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.WriteMainDatabase("");
    SetIniFileEx2StoreSteps({});
  }
  test::StartupFolder dir_;
  test::ScriptedAnswerer answers_;
};

TEST_F(GlobalSection, ColoursGetTheirDefaultsOrFallbacksAndAreWrittenBack) {
  struct {
    const char* what;
    std::string file;  // empty: missing
    TColor mark, gray, back, useless;
    std::string written;
  } cases[] = {
      {"missing keys get their defaults", "", 0xFF0000, 0x808080, 0xC0DCC0, 0xFFFF,
       "[Optionen]\r\nMarkierungsfarbe=clBlue\r\nGrayColor=clGray\r\nHintergrundfarbe=clMoneyGreen\r\n"
       "Uselessfarbe=clYellow\r\n\r\n"},
      {"no colour: the fallback; $1F1C1B: black; the values read otherwise",
       "[Optionen]\r\nMarkierungsfarbe=nonsense\r\nGrayColor=$1F1C1B\r\nHintergrundfarbe=?\r\n"
       "Uselessfarbe=$00123456\r\n",
       0x0000FF, 0, 0xC0DCC0, 0x123456,
       "[Optionen]\r\nMarkierungsfarbe=clRed\r\nGrayColor=clBlack\r\nHintergrundfarbe=clMoneyGreen\r\n"
       "Uselessfarbe=$00123456\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(dir_ / "DESIGNER.INI");
    if (!c.file.empty()) test::WriteFileBytes(dir_ / "DESIGNER.INI", c.file);
    Global_Initialize();
    EXPECT_EQ(MarkColor, c.mark);
    EXPECT_EQ(GrayColor, c.gray);
    EXPECT_EQ(BackColor, c.back);
    EXPECT_EQ(UseLessColor, c.useless);
    EXPECT_EQ(test::ReadFileBytes(dir_ / "DESIGNER.INI"), c.written);
  }
  EXPECT_TRUE(answers_.seen().empty());
}

std::string Today() {
  char today[16];
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(today, sizeof today, "%Y%m%d", &tm);
  return today;
}

TEST_F(GlobalSection, TheRunIdentifierIsTheStartTimeAndARandomNumber) {
  const std::string before = Today();
  Global_Initialize();
  const std::string after = Today();
  ASSERT_GE(GlobalUniqueRunID.size(), 15u);
  ASSERT_LE(GlobalUniqueRunID.size(), 24u);
  EXPECT_EQ(GlobalUniqueRunID.find_first_not_of("0123456789"), std::string::npos) << GlobalUniqueRunID;
  EXPECT_TRUE(GlobalUniqueRunID.substr(0, 8) == before || GlobalUniqueRunID.substr(0, 8) == after)
      << GlobalUniqueRunID;
  EXPECT_LT(std::stoll(GlobalUniqueRunID.substr(14)), 2000000000LL);
  // The settings store's configuration ran: the store exists and read its options.
  ASSERT_TRUE(IniFileExDB);
  EXPECT_TRUE(std::filesystem::exists(dir_ / "IniFileEx.ini"));
}

}  // namespace
}  // namespace quarnel
