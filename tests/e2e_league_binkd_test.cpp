// The league carried by real mailers: each of the three boards runs Debian's
// binkd on loopback ports, linked to the hub with a session password; the
// members send and receive by polling the hub, the hub's binkd answers as a
// server. Skipped when binkd is not installed.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/door_process.h"
#include "tests/support/league_boards.h"
#include "tests/support/score_records.h"

namespace zm::testing {
namespace {

using namespace league_boards;

std::string FindBinkd() {
  for (const char* path : {"/usr/sbin/binkd", "/usr/bin/binkd"}) {
    if (access(path, X_OK) == 0) return path;
  }
  return {};
}

// A loopback port nothing listens on now.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  bind(fd, reinterpret_cast<sockaddr*>(&a), size);
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  close(fd);
  return ntohs(a.sin_port);
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

class LeagueBinkdTest : public LeagueBoards {
 protected:
  void SetUp() override {
    binkd_ = FindBinkd();
    if (binkd_.empty()) GTEST_SKIP() << "binkd is not installed (Debian's binkd package)";
    LeagueBoards::SetUp();
    hub_port_ = FreePort();
    Conf(hub, hub_port_, "node 21:1/101@fidonet - ann-link\nnode 21:1/102@fidonet - bob-link\n");
    Conf(ann, FreePort(), "node 21:1/100@fidonet 127.0.0.1:" + std::to_string(hub_port_) + " ann-link\n");
    Conf(bob, FreePort(), "node 21:1/100@fidonet 127.0.0.1:" + std::to_string(hub_port_) + " bob-link\n");
  }
  void TearDown() override {
    if (hub_pid_ > 0) {
      kill(hub_pid_, SIGTERM);
      waitpid(hub_pid_, nullptr, 0);
    }
  }

  static void Conf(const Board& b, int port, const std::string& nodes) {
    fs::create_directories(b.dir / "mail" / "insecure");
    Put(b.dir / "binkd.conf",
        "domain fidonet " + b.Out().string() + " 21\naddress " + b.address +
            "@fidonet\nsysname \"" + b.name + "\"\nsysop \"test\"\nlocation \"loopback\"\n"
            "nodeinfo TCP,BINKP\niport " + std::to_string(port) + "\ninbound " +
            b.In().string() + "\ninbound-nonsecure " + (b.dir / "mail" / "insecure").string() +
            "\nlog " + (b.dir / "binkd.log").string() + "\npid-file " +
            (b.dir / "binkd.pid").string() + "\n" + nodes);
  }

  // The hub's binkd as a server, until the test ends.
  void StartHub() {
    hub_pid_ = fork();
    if (hub_pid_ == 0) {
      const std::string conf = (hub.dir / "binkd.conf").string();
      const std::string out = (hub.dir / "binkd.out").string();
      freopen(out.c_str(), "w", stdout);
      freopen(out.c_str(), "a", stderr);
      execl(binkd_.c_str(), "binkd", "-s", conf.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!Accepts(hub_port_) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(Accepts(hub_port_)) << Slurp(hub.dir / "binkd.out");
  }

  // One session of a member with the hub: the member's outbound goes to
  // the hub, the hub's mail for it comes back; bounded by timeout(1).
  void Poll(const Board& b) {
    const std::string cmd = "timeout 60 " + binkd_ + " -p -P 21:1/100 " +
                            (b.dir / "binkd.conf").string() + " >" +
                            (b.dir / "poll.out").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(b.dir / "poll.out");
  }

  static void Zorvo(const Board& b, const std::string& command) {
    const std::string cmd = "timeout 60 " + ZorvoBinary() + " -d " + b.dir.string() + " --" +
                            command + " >" + (b.dir / "zorvo.out").string() + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << Slurp(b.dir / "zorvo.out");
  }

  std::string binkd_;
  int hub_port_ = 0;
  pid_t hub_pid_ = -1;
};

TEST_F(LeagueBinkdTest, ThreeBoardsShareOneTableOverBinkp) {
  Scores(hub, Record("Hal Hub", "HAL", 900));
  Scores(ann, Record("Ann Lee", "ANN", 300) + Record("Al Poe", "AL", 1200));
  Scores(bob, Record("Bob Stone", "BOB", 50));
  ASSERT_NO_FATAL_FAILURE(StartHub());
  for (const Board* b : {&ann, &bob}) {
    ASSERT_NO_FATAL_FAILURE(Zorvo(*b, "league-send"));
    ASSERT_NO_FATAL_FAILURE(Poll(*b));
  }
  ASSERT_NO_FATAL_FAILURE(Zorvo(hub, "league-receive"));
  for (const Board* b : {&ann, &bob}) {
    ASSERT_NO_FATAL_FAILURE(Poll(*b));
    ASSERT_NO_FATAL_FAILURE(Zorvo(*b, "league-receive"));
  }
  const std::string table = Table(hub);
  for (const Board* b : {&hub, &ann, &bob}) {
    EXPECT_EQ(Table(*b), table) << b->name;
    const std::string bulletin = Slurp(b->dir / "league.asc");
    for (const char* seen : {"HAL", "ANN", "AL", "BOB", "The Hub Board", "Ann's Board",
                             "Bob's Board", "Leading board: Ann's Board (1500 points)"}) {
      EXPECT_NE(bulletin.find(seen), std::string::npos) << b->name << ": " << seen;
    }
    EXPECT_FALSE(fs::exists(b->In() / "bad")) << b->name;
  }
}

}  // namespace
}  // namespace zm::testing
