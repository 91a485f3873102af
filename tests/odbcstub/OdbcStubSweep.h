#pragma once
// Failure at every call: an operation runs once for each call of the scripted
// driver manager that can fail, the nth call failing in the nth run, until a
// run in which no call failed (the operation made fewer calls than n: it passed
// unharmed). After every run no handle may be left that the run allocated, and
// the test's own check tells whether the failure was answered as success.

#include <gtest/gtest.h>
#include <sql.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "OdbcStubControl.h"

namespace quarnel::test {

// Two answers of a failing call that a sweep runs with: an ordinary error, and
// a lost connection (SQLSTATE 08S01, which the layer's lost-connection rule
// knows on every engine).
struct StubSweepFault {
  const char* name;
  const char* sqlstate;
};
inline constexpr StubSweepFault kStubSweepFaults[] = {{"Error", "HY000"}, {"LostConnection", "08S01"}};

// The journalled call that the rule failed in a run, as "entry detail"; empty
// when it failed none (it did not fire, or it failed SQLError or
// SQLGetDiagRec, which the journal does not keep).
inline std::string FailedCall(const std::vector<StubCall>& calls, const StubFault& fault) {
  if (!fault.fired || fault.journalIndex < 0 || fault.journalIndex >= static_cast<int>(calls.size()))
    return {};
  const StubCall& c = calls[static_cast<std::size_t>(fault.journalIndex)];
  return c.entry == fault.entry ? c.entry + " " + c.detail : std::string();
}

// The diagnostic of the failing call, and how many runs a sweep may take.
struct StubSweep {
  std::string sqlstate = "HY000";
  int native = -1;
  std::string message = "injected failure";
  int limit = 5000;
};

// Loops n = 1, 2, ...: `setup` scripts the stub (it may reset it), then the nth
// counted call fails while `run` performs the operation (catching what the
// operation raises, when it raises), then `check` judges the run by what the
// rule did (a run whose fault did not fire is the unharmed one). Stops at the
// unharmed run or at the first run with a test failure; answers the runs made.
inline int SweepFailingCalls(const OdbcStub& stub, const std::function<void()>& setup,
                             const std::function<void()>& run,
                             const std::function<void(const StubFault&)>& check,
                             const StubSweep& options = {}) {
  for (int n = 1; n <= options.limit; ++n) {
    setup();
    const int handles[3] = {stub.liveHandles(SQL_HANDLE_ENV), stub.liveHandles(SQL_HANDLE_DBC),
                            stub.liveHandles(SQL_HANDLE_STMT)};
    stub.failNth(n, options.sqlstate, options.native, options.message);
    run();
    const StubFault fault = stub.fault(n);
    stub.failNth(0);
    const std::string where =
        "run " + std::to_string(n) + (fault.fired ? ", failing " + fault.entry : std::string(", unharmed"));
    EXPECT_EQ(stub.liveHandles(SQL_HANDLE_ENV), handles[0]) << where << ": an environment is left";
    EXPECT_EQ(stub.liveHandles(SQL_HANDLE_DBC), handles[1]) << where << ": a connection is left";
    EXPECT_EQ(stub.liveHandles(SQL_HANDLE_STMT), handles[2]) << where << ": a statement is left";
    {
      SCOPED_TRACE(where);
      check(fault);
    }
    if (!fault.fired || ::testing::Test::HasFailure()) return n;
  }
  ADD_FAILURE() << "every one of " << options.limit << " runs met a failed call";
  return options.limit;
}

}  // namespace quarnel::test
