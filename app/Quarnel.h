#pragma once
// The program's main block: sets up the application, runs the start sections
// of the units in order, creates the long-lived forms, runs the message loop
// and the exit sections, and answers the process's exit code.

#include <functional>
#include <string>
#include <vector>

namespace quarnel {

// One unit's start and exit. A start that raises halts the program; one that
// raises EProgramHalt (UserFile.h) halts it without a further message.
struct TStartSection {
  std::string name;
  std::function<void()> start;
  std::function<void()> exit;
};

// The units' start sections in the order they run.
std::vector<TStartSection> ProgramStartSections();

// Hands the library what it takes from the program before the start list runs:
// the command line (program text), the scrambler's values and the default login
// from the settings file beside the program, the settings-folder steps and the
// settings store's steps. A missing settings file raises EQuarnelIniMissing.
void PrepareLibrary(std::vector<std::string> params);

// Tells the user once, before the start list runs, that no file can be made
// beside the program (a read-only program folder): logs and settings files are
// then not written. The start goes on.
void TellUnwritableProgramFolder();

// Runs the sections in order and remembers which have started. When a start
// raises, the exits of the sections already started run in reverse order and
// the error is shown (not for EProgramHalt); the answer is then false.
class TStartList {
 public:
  explicit TStartList(std::vector<TStartSection> sections) : sections_(std::move(sections)) {}
  ~TStartList() { Exit(); }
  TStartList(const TStartList&) = delete;
  TStartList& operator=(const TStartList&) = delete;

  bool Start();
  // Runs the exits of the started sections in reverse order, each once. An exit
  // that raises is reported and the others still run.
  void Exit();
  // The name of the section whose start failed, and its message.
  const std::string& FailedSection() const { return failed_; }
  const std::string& FailureText() const { return failureText_; }

 private:
  std::vector<TStartSection> sections_;
  size_t started_ = 0;
  std::string failed_;
  std::string failureText_;
};

// Runs the whole program; answers the exit code (non-zero when the start failed).
int QuarnelMain(int argc, char** argv);

}  // namespace quarnel
