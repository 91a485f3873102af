#pragma once
// Runs a part of a test in a child process of its own, for what must not touch
// the test process: another user's rights, a smaller memory limit.

#include <functional>

namespace quarnel::test {

// Forks, runs `part` in the child and answers the child's exit code: what
// `part` answered, 98 when it raised std::bad_alloc, 99 for any other
// exception; -1 when the child could not be made or ended by a signal.
int RunInChildProcess(const std::function<int()>& part);

}  // namespace quarnel::test
