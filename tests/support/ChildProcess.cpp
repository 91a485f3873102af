#include "ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

#include <new>

namespace quarnel::test {

int RunInChildProcess(const std::function<int()>& part) {
  const pid_t child = ::fork();
  if (child == 0) {
    int code = 99;
    try {
      code = part();
    } catch (const std::bad_alloc&) {
      code = 98;
    } catch (...) {
      code = 99;
    }
    // No exit handlers of the test process run in the child.
    ::_exit(code);
  }
  int status = 0;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace quarnel::test
