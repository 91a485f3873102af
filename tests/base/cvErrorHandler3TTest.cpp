// The record of an uncaught exception: what it says, and that the program
// writes it to the error log beside the program before it ends.

#include "cvErrorHandler3T.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "cvIO.h"

namespace quarnel {
namespace {

class CheckFailed : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

TEST(UncaughtException, TheReportNamesTypeTextAndTheCallers) {
  std::string report;
  try {
    throw CheckFailed(
        "Pr\xfc"
        "fung misslungen");
  } catch (...) {
    report = UncaughtExceptionReport();
  }
  const std::string head =
      "Programmabbruch durch eine nicht abgefangene Ausnahme: quarnel::(anonymous namespace)::CheckFailed: "
      "Pr\xfc"
      "fung misslungen\r\nAufrufstapel:\r\n  ";
  EXPECT_EQ(report.substr(0, head.size()), head);
  // One line per frame, the test's own frames among them.
  EXPECT_GT(std::count(report.begin(), report.end(), '\n'), 3);
  EXPECT_NE(report.find("test_base"), std::string::npos) << report;

  const std::string none = "Programmabbruch (std::terminate ohne Ausnahme)\r\nAufrufstapel:\r\n  ";
  EXPECT_EQ(UncaughtExceptionReport().substr(0, none.size()), none);
}

// The program's start section is installed, the program folder is `folder`,
// and `end` ends the program.
void EndTheProgram(const std::string& folder, void (*end)()) {
  ::setenv("COMPUTERNAME", "PC9", 1);
  SetExecutablePathForTesting(folder);
  cvErrorHandler3T_Initialize();
  end();
}

TEST(UncaughtException, IsWrittenToTheErrorLogBeforeTheProgramEnds) {
  const struct {
    const char* what;
    void (*end)();
    const char* entry;
  } cases[] = {
      {"an exception that leaves a thread",
       [] { std::thread([] { throw std::runtime_error("Tabelle codes fehlt"); }).join(); },
       "PC9: Programmabbruch durch eine nicht abgefangene Ausnahme: std::runtime_error: Tabelle codes "
       "fehlt\r\n"
       "Aufrufstapel:\r\n"},
      {"terminate without an exception", [] { std::terminate(); },
       "PC9: Programmabbruch (std::terminate ohne Ausnahme)\r\nAufrufstapel:\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir program;
    EXPECT_DEATH(EndTheProgram(program.str(), c.end), "Quarnel: Programmabbruch");
    const std::string log = test::ReadFileBytes(program / "LOG" / "dberror.log");
    const size_t tab = log.find('\t');
    ASSERT_NE(tab, std::string::npos) << log;
    EXPECT_EQ(log.substr(tab + 1, std::string(c.entry).size()), c.entry);
    EXPECT_GT(std::count(log.begin(), log.end(), '\n'), 3) << "the backtrace has lines";
  }
}

}  // namespace
}  // namespace quarnel
