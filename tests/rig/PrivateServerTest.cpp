// The private servers that fault tests stop, kill and freeze: committed rows
// survive a stop and a crash, a frozen server's processes are all stopped and
// come back when thawed.
#include <arpa/inet.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <string>

#include "PrivateServer.h"
#include "Waiting.h"

namespace quarnel::test {
namespace {

char ProcessState(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(in, line);
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

class PrivateServerTest : public ::testing::TestWithParam<TestEngine> {};

TEST_P(PrivateServerTest, CommittedRowsSurviveAStopAndACrash) {
  PrivateServer server(GetParam());
  QUARNEL_REQUIRE_DATABASE(server);
  server.clientExec("create table t (n integer); insert into t values (1);");
  server.stop();
  EXPECT_THROW(server.clientExec("select count(*) from t;"), std::runtime_error);
  server.start();
  server.clientExec("insert into t values (2);");
  server.kill();
  EXPECT_THROW(server.clientExec("select count(*) from t;"), std::runtime_error);
  server.start();
  EXPECT_EQ(server.clientExec("select count(*) from t;"), "2\n");
}

TEST_P(PrivateServerTest, AFrozenServerIsStoppedWholeUntilThawed) {
  PrivateServer server(GetParam());
  QUARNEL_REQUIRE_DATABASE(server);
  server.clientExec("select 1;");
  auto processes = server.processes();
  ASSERT_FALSE(processes.empty());
  server.freeze();
  // A client's server process may end on its own just before the freeze ('?').
  EXPECT_EQ(ProcessState(processes.front()), 'T');
  for (pid_t p : processes) EXPECT_TRUE(ProcessState(p) == 'T' || ProcessState(p) == '?') << p;
  server.thaw();
  for (pid_t p : processes) EXPECT_NE(ProcessState(p), 'T') << p;
  EXPECT_EQ(server.clientExec("select 7;"), "7\n");
}

// A server whose main process has ended behind the test's back cannot be
// frozen: the freeze fails the test with a message at once instead of
// returning as if the server were frozen.
TEST_P(PrivateServerTest, FreezingAServerWhoseMainProcessHasEndedFailsWithAMessage) {
  PrivateServer server(GetParam());
  QUARNEL_REQUIRE_DATABASE(server);
  const pid_t main = server.processes().front();
  ASSERT_EQ(::kill(main, SIGKILL), 0);
  ASSERT_TRUE(WaitUntil([&] {
    const char state = ProcessState(main);
    return state == '?' || state == 'Z';
  })) << "the server's main process did not end";
  const auto start = std::chrono::steady_clock::now();
  bool raised = false;
  EXPECT_NONFATAL_FAILURE(
      {
        try {
          server.freeze();
        } catch (const std::runtime_error&) {
          raised = true;
        }
      },
      "its main process is not there");
  EXPECT_TRUE(raised);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_FALSE(server.mainProcessStopped());
}

// The port a new server chose is taken by another process before the server
// binds it (here a listening socket of the test): the server starts at once on
// another port instead of waiting for itself and failing.
TEST_P(PrivateServerTest, APortTakenBeforeTheServerBindsItIsLeftForAnother) {
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(holder, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &length), 0);
  const int taken = ntohs(a.sin_port);
  struct Restore {
    int fd;
    ~Restore() {
      PrivateServer::OfferPortsFirstForTesting({});
      ::close(fd);
    }
  } restore{holder};
  // Offered to the template's server too, when this run builds it first.
  PrivateServer::OfferPortsFirstForTesting({taken, taken});
  PrivateServer server(GetParam());
  QUARNEL_REQUIRE_DATABASE(server);
  EXPECT_NE(server.port(), taken);
  EXPECT_EQ(server.clientExec("select 7;"), "7\n");
}

INSTANTIATE_TEST_SUITE_P(Engines, PrivateServerTest,
                         ::testing::Values(TestEngine::PostgreSQL, TestEngine::MariaDB),
                         [](const auto& info) { return std::string(EngineName(info.param)); });

}  // namespace
}  // namespace quarnel::test
