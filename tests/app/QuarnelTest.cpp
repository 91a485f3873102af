#include "Quarnel.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ScriptedAnswerer.h"
#include "TestSupport.h"
#include "UserFile.h"

namespace quarnel {
namespace {

TEST(QuarnelStartList, RunsInOrderAndExitsInReverse) {
  std::vector<std::string> log;
  auto section = [&](const std::string& name) {
    return TStartSection{name, [&log, name] { log.push_back("+" + name); },
                         [&log, name] { log.push_back("-" + name); }};
  };
  {
    TStartList list({section("a"), section("b"), section("c")});
    ASSERT_TRUE(list.Start());
    EXPECT_EQ(log, (std::vector<std::string>{"+a", "+b", "+c"}));
    list.Exit();
    list.Exit();  // each exit runs once
  }
  EXPECT_EQ(log, (std::vector<std::string>{"+a", "+b", "+c", "-c", "-b", "-a"}));
}

TEST(QuarnelStartList, AFailedStartHaltsShowsTheErrorAndUndoesTheStartedSections) {
  test::ScriptedAnswerer answers;
  answers.expect([](TDialogRequest& r) {
    EXPECT_EQ(r.dialog, "MessageBox");
    EXPECT_EQ(r.caption, "Quarnel");
    EXPECT_NE(r.text.find("kaputt"), std::string::npos) << r.text;
    return mrOk;
  });
  std::vector<std::string> log;
  TStartList list({
      {"a", [&] { log.push_back("+a"); }, [&] { log.push_back("-a"); }},
      {"b", [] { throw std::runtime_error("kaputt"); }, [&] { log.push_back("-b"); }},
      {"c", [&] { log.push_back("+c"); }, [&] { log.push_back("-c"); }},
  });
  EXPECT_FALSE(list.Start());
  EXPECT_EQ(list.FailedSection(), "b");
  EXPECT_EQ(log, (std::vector<std::string>{"+a", "-a"}));
  EXPECT_EQ(answers.pending(), 0u);
}

TEST(QuarnelStartList, AHaltShowsNothingMoreAndUndoesTheStartedSections) {
  test::ScriptedAnswerer answers;
  std::vector<std::string> log;
  TStartList list({
      {"a", [&] { log.push_back("+a"); }, [&] { log.push_back("-a"); }},
      {"b", [] { throw EProgramHalt("told already"); }, [&] { log.push_back("-b"); }},
      {"c", [&] { log.push_back("+c"); }, [&] { log.push_back("-c"); }},
  });
  EXPECT_FALSE(list.Start());
  EXPECT_EQ(list.FailedSection(), "b");
  EXPECT_EQ(log, (std::vector<std::string>{"+a", "-a"}));
  EXPECT_TRUE(answers.seen().empty());
}

}  // namespace
}  // namespace quarnel
