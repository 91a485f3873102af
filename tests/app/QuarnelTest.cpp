#include "Quarnel.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "ProgramFolder.h"
#include "ScriptedAnswerer.h"
#include "TestSupport.h"
#include "UserFile.h"
#include "cvIO.h"
#include "cvodbc32.h"
#include "oCVLogging.h"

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

// A damaged scrambler value in the shipped settings file ends the start with a
// message naming the key, before the login settings file could be written with
// half its content; the start answers failure.
TEST(QuarnelStartList, ABadScramblerValueEndsTheStartBeforeTheLoginFileIsWritten) {
  test::TempDir program;
  std::string ini =
      test::ReadFileBytes(std::filesystem::path(QUARNEL_SOURCE_DIR) / "resources" / "Quarnel.ini");
  const size_t seed = ini.find("EncodeSeed=");
  ASSERT_NE(seed, std::string::npos);
  ini.insert(seed + 13, "x");
  test::WriteFileBytes(program / "Quarnel.ini", ini);
  SetExecutablePathForTesting(program.str());
  SetProgramFolderForTesting(program.str());
  test::ScriptedAnswerer answers;
  answers.expect([](TDialogRequest& r) {
    EXPECT_EQ(r.text,
              "Start abgebrochen (Encode): Quarnel.ini, Abschnitt [Defaults]: Wert fehlt oder ist "
              "ung\xfcltig: EncodeSeed");
    return mrOk;
  });
  PrepareLibrary({});
  TStartList list(ProgramStartSections());
  EXPECT_FALSE(list.Start());
  EXPECT_EQ(list.FailedSection(), "Encode");
  EXPECT_EQ(answers.pending(), 0u);
  EXPECT_FALSE(std::filesystem::exists(program / "ZUGANG.INI"));
  SetExecutablePathForTesting("");
  SetProgramFolderForTesting("");
}

}  // namespace
}  // namespace quarnel
