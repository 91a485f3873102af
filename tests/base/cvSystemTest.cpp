/*
 * Tests the machine-identity helpers: the MAC address list and its fallbacks, the machine id read
 * from a file, the NetBIOS-style helpers, the computer and user names, and Delay. MachineTest
 * points the id lookup at a file in a temporary directory. Inject swaps the network-interface
 * source, so each test sees only the adapters it hands in. TearDown clears both hooks so the fakes
 * do not reach later tests. The last Delay test skips itself whenever a Qt application already
 * exists in the process.
 */
#include "cvSystem.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

#include "NetInterfaces.h"
#include "TestSupport.h"

namespace quarnel {
namespace {

// The index sets the expected order of the results, and an empty or all-zero mac models an adapter
// without a usable address.
TNetInterface Iface(unsigned index, std::vector<unsigned char> mac, bool loopback = false) {
  TNetInterface i;
  i.Name = "if" + std::to_string(index);
  i.Index = index;
  i.Loopback = loopback;
  i.HardwareAddress = std::move(mac);
  return i;
}

class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The first eight hex digits of this content are what MacAddressFallbacks expects when no
    // adapter has an address.
    SetMachineIdFileForTest((dir_ / "machine-id").string());
    quarnel::test::WriteFileBytes(dir_ / "machine-id", "89abcdef0123456789abcdef01234567\n");
  }
  void TearDown() override {
    SetNetInterfaceSourceForTest({});
    SetMachineIdFileForTest("");
  }
  // The lambda captures list and rc by value, so they outlive this call; a nonzero rc models a
  // source that fails.
  static void Inject(std::vector<TNetInterface> list, int rc = 0) {
    SetNetInterfaceSourceForTest([list, rc](std::vector<TNetInterface>& out) {
      out = list;
      return rc;
    });
  }
  quarnel::test::TempDir dir_;
};

TEST_F(MachineTest, AdaptersInIndexOrderWithoutLoopbackAndZeroAddresses) {
  Inject({
      Iface(4, {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01}), Iface(1, {0, 0, 0, 0, 0, 0}, /*loopback=*/true),
      Iface(3, {0, 0, 0, 0, 0, 0}),                                  // listed, but without an address
      Iface(2, {0x00, 0xA0, 0xC9, 0x14, 0xC8, 0x29}), Iface(5, {}),  // e.g. a tunnel without hardware address
  });
  // Presetting "stale" checks that the list is replaced, not appended to.
  std::vector<std::string> list = {"stale"};
  // The count 4 takes in every non-loopback adapter, even those without an address, but only the
  // two real addresses are listed, in index order (2 before 4), as 12 lowercase hex digits.
  EXPECT_EQ(GetMACAdresses(list, ""), 4);
  EXPECT_EQ(list, (std::vector<std::string>{"00a0c914c829", "deadbeef0001"}));
  // The single address is the first of the list, the one of index 2.
  EXPECT_EQ(GetMACAdress(), "00a0c914c829");
}

TEST_F(MachineTest, MacAddressFallbacks) {
  Inject({Iface(1, {0, 0, 0, 0, 0, 0}, true)});  // loopback only: no adapter at all
  EXPECT_EQ(GetMACAdress(), "");

  // The 3-byte address counts as none, so the machine id stands in, written as a signed decimal.
  Inject({Iface(2, {0, 0, 0, 0, 0, 0}), Iface(3, {1, 2, 3})});  // adapters, none with an address
  EXPECT_EQ(GetMACAdress(), "-1985229329");                     // 0x89abcdef as a signed number

  Inject({}, EACCES);  // the list cannot be read
  std::vector<std::string> list;
  // A nonzero status from the source surfaces as ENetBIOSError, and its message carries the errno
  // value.
  try {
    GetMACAdresses(list, "");
    ADD_FAILURE() << "no ENetBIOSError";
  } catch (const ENetBIOSError& e) {
    EXPECT_STREQ(e.what(), ("NetBios error\r\nError code " + std::to_string(EACCES)).c_str());
  }
  // On the same failure GetMACAdress does not throw but falls back to the machine id.
  EXPECT_EQ(GetMACAdress(), "-1985229329");
  SetMachineIdFileForTest((dir_ / "missing").string());
  // Without an id file the id is 0, so the result is "0".
  EXPECT_EQ(GetMACAdress(), "0");
}

TEST_F(MachineTest, MachineIdFromFirstEightHexDigits) {
  struct Case {
    std::string content;
    int32_t expected;
  } cases[] = {{"0123abcd4567\n", 0x0123abcd},
               {"ffffffffffffffff", -1},
               {"7FFFFFFF", 0x7FFFFFFF},
               {"0123abc", 0},
               {"0123abcx99", 0},
               {"", 0}};
  // The id is the first eight characters read as 32-bit hex: "ffffffff" wraps to -1, while fewer
  // digits, a non-hex character within the eight ("0123abcx") or an empty file give 0.
  for (const Case& c : cases) {
    quarnel::test::WriteFileBytes(dir_ / "machine-id", c.content);
    EXPECT_EQ(GetUniqueMachineID(), c.expected) << c.content;
  }
  SetMachineIdFileForTest((dir_ / "missing").string());
  EXPECT_EQ(GetUniqueMachineID(), 0);
}

TEST(cvSystem, NetBiosHelpers) {
  // Only a nonzero code throws, and the code is kept both in Code() and in the message.
  EXPECT_EQ(NetBiosCheck(0), 0);
  try {
    NetBiosCheck(35);
    ADD_FAILURE() << "no ENetBIOSError";
  } catch (const ENetBIOSError& e) {
    EXPECT_STREQ(e.what(), "NetBios error\r\nError code 35");
    EXPECT_EQ(e.Code(), 35);
  }
  TAdapterStatus status;
  status.adapter_address = {0x00, 0xA0, 0xC9, 0x14, 0xC8, 0x29};
  // This is the same 12-digit lowercase form that GetMACAdresses produces.
  EXPECT_EQ(AdapterToString(status), "00a0c914c829");

  struct Case {
    std::string name, expected;
  } cases[] = {{"pc1", "PC1             "},
               {"", "*               "},
               {"abcdefghijklmnopqrst", "ABCDEFGHIJKLMNOP"},
               {"m\xE4x", "M\xE4X             "}};
  // Prefilling with '?' shows that all 16 bytes are written: the name is upper-cased, padded with
  // spaces, cut after 16, "*" stands for an empty name, and non-ASCII bytes pass unchanged.
  for (const Case& c : cases) {
    std::array<char, 16> field;
    field.fill('?');
    MachineNameToAdapter(c.name, field);
    EXPECT_EQ(std::string(field.data(), field.size()), c.expected) << c.name;
  }
}

TEST(cvSystem, ComputerNameIsCleanedWindows1252) {
  struct Case {
    std::string env, expected;
  } cases[] = {{"PC01", "PC01"},
               {"a/b//c", "abc"},
               {"DOM\\PC\\7", "DOMPC7"},  // a "\" would start a folder in a program-text path
               {"B\xC3\xBCro-7", "B\xFCro-7"}};
  // Slashes and backslashes are dropped, and a two-byte UTF-8 sequence comes back as one code-page
  // byte.
  for (const Case& c : cases) {
    setenv("COMPUTERNAME", c.env.c_str(), 1);
    EXPECT_EQ(GetComputerName(), c.expected) << c.env;
  }
  // Without a usable variable (unset, only "/", or a character the code page
  // cannot hold) the host name stands in.
  char host[HOST_NAME_MAX + 1] = {};
  // Passing one byte less than the zeroed buffer keeps a terminating NUL even when the name fills
  // it.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  for (const char* env : {"/", "\\", "\xE4\xB8\xAD", static_cast<const char*>(nullptr)}) {
    if (env != nullptr) {
      setenv("COMPUTERNAME", env, 1);
    } else {
      unsetenv("COMPUTERNAME");
    }
    const std::string name = GetComputerName();
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find('/'), std::string::npos);
    const std::string_view h(host);
    // Only an ASCII host name without "/" can be compared exactly; any other would be cleaned as
    // well.
    const bool plainHost = std::all_of(
        h.begin(), h.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80 && c != '/'; });
    if (plainHost) {
      EXPECT_EQ(name, host) << (env ? env : "(unset)");
    }
  }
}

TEST(cvSystem, UserNameIsTheEffectiveUser) {
  const std::string name = GetMyUserName();
  EXPECT_FALSE(name.empty());
  const char* login = std::getenv("USER");
  // USER is compared only when the variable is set and not empty and the process runs as its real
  // user.
  if (login != nullptr && geteuid() == getuid() && *login != '\0') {
    EXPECT_EQ(name, login);
  }
}

// A 10 ms timer over a 150 ms delay must tick at least twice, which proves events are dispatched
// while waiting; the bound is loose for slow machines.
TEST(cvSystem, DelayKeepsTimersRunning) {
  quarnel::test::EnsureQtApp();
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
  timer.start(10);
  const auto start = std::chrono::steady_clock::now();
  Delay(150);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
  EXPECT_GE(ticks, 2);
}

TEST(cvSystem, DelayWithoutDispatchLeavesEventsQueued) {
  quarnel::test::EnsureQtApp();
  bool fired = false;
  QTimer::singleShot(0, [&fired] { fired = true; });
  // Zero and negative delays return at once.
  Delay(0);
  Delay(-20);
  EXPECT_FALSE(fired);  // returned at once, nothing processed
  const auto start = std::chrono::steady_clock::now();
  // The second argument makes Delay wait without dispatching, so the zero-time timer stays pending
  // until processEvents.
  Delay(30, true);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  EXPECT_FALSE(fired);
  QCoreApplication::processEvents();
  EXPECT_TRUE(fired);  // still queued, not dropped
}

TEST(cvSystem, DelayWithoutApplicationSleeps) {
  if (QCoreApplication::instance() != nullptr) GTEST_SKIP() << "a Q*Application exists in this process";
  const auto start = std::chrono::steady_clock::now();
  // Without any application object Delay still waits the full time.
  Delay(20);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

}  // namespace
}  // namespace quarnel
