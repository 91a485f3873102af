#pragma once
// Starting programs and opening documents. Programs are started from an
// argument list with posix_spawn, never through a shell, so no argument is ever
// interpreted: blanks, ";" and quotes arrive as written.
//
// All paths and arguments here are file-system text (UTF-8).

#include <sys/types.h>

#include <string>
#include <vector>

namespace quarnel {

// A started program. A process that is not waited for to its end is reaped in
// the background once its handle goes, so it never lingers as a zombie.
class TChildProcess {
 public:
  TChildProcess() = default;
  ~TChildProcess();
  TChildProcess(TChildProcess&& other) noexcept;
  TChildProcess& operator=(TChildProcess&& other) noexcept;
  TChildProcess(const TChildProcess&) = delete;
  TChildProcess& operator=(const TChildProcess&) = delete;

  // Starts `arguments[0]` (searched along PATH when it holds no "/") with the
  // rest as its arguments, in the caller's environment and current folder, with
  // no open file other than standard input, output and error. `newSession`
  // detaches it from the caller's terminal session. Returns 0, or the errno
  // value that says why the program could not be started.
  int Start(const std::vector<std::string>& arguments, bool newSession);

  bool Running() const { return pid_ > 0; }

  // Waits up to `timeoutMs` for the process to end; true once it has ended (or
  // when there is no process). The process is reaped when it ends here.
  bool WaitFor(int timeoutMs);

  // The exit status as waitpid reports it, after WaitFor returned true.
  int Status() const { return status_; }

 private:
  pid_t pid_ = 0;
  int status_ = 0;
};

// True when `path` is a program: a regular file with the execute bit that is an
// ELF binary or a script starting with "#!". On vfat, NTFS and CIFS mounts every
// file carries the execute bit, so the bit alone does not make a program.
bool IsProgramFile(const std::string& path);

// The full path of `name` when it holds a "/" and is a program (IsProgramFile),
// else of the first program of that name in a folder of PATH; empty when there
// is none.
std::string FindExecutable(const std::string& name);

}  // namespace quarnel
