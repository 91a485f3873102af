// The shared test helpers fail with a message instead of waiting for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "TestSupport.h"
#include "Waiting.h"

namespace quarnel::test {
namespace {

// A temporary folder that cannot be made (the system's temporary folder is one
// where nobody can create anything) raises, naming that folder.
TEST(TestSupport, ATempDirThatCannotBeMadeRaisesNamingTheFolder) {
  const char* old = std::getenv("TMPDIR");
  const std::optional<std::string> saved = old ? std::optional<std::string>(old) : std::nullopt;
  ::setenv("TMPDIR", "/proc", 1);
  std::promise<std::string> answer;
  std::future<std::string> made = answer.get_future();
  // On a thread of its own: one that never comes back is left behind, and the
  // test fails instead of hanging.
  std::thread([answer = std::move(answer)]() mutable {
    try {
      TempDir dir;
      answer.set_value("made " + dir.str());
    } catch (const std::runtime_error& e) {
      answer.set_value(e.what());
    }
  }).detach();
  ASSERT_TRUE(ReadyWithin(made, std::chrono::seconds(10))) << "TempDir still tries to make a folder in /proc";
  if (saved)
    ::setenv("TMPDIR", saved->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  const std::string text = made.get();
  EXPECT_EQ(text.rfind("cannot create a temporary folder in /proc: ", 0), 0u) << text;
}

}  // namespace
}  // namespace quarnel::test
