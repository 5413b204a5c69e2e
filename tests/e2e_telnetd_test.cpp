// The door without a BBS: inetutils' telnetd on each connection, as inetd
// runs it, with tools/telnet-login as its login program, and Debian's
// telnet client as each caller. Two callers on the two nodes each play
// under the name they typed and get their own record; a name that is not
// one is asked again; a third caller hears that all nodes are busy and is
// dropped. As root the door runs as nobody.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/door_process.h"
#include "tests/support/paths.h"
#include "tests/support/score_records.h"
#include "tests/support/telnet_client.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTelnetd = "/usr/sbin/telnetd";

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A door directory laid out as for telnetd: the data, the binary as
// ./zorvo, no node configuration, and the login script beside it (a copy
// the door's user can read). As root, all of it belongs to nobody.
class TelnetdBoard {
 public:
  TelnetdBoard() : dir_(MakeDoorDir("telnetd", "", true)) {
    fs::remove(fs::path(dir_) / "zorvo1.cfg");
    fs::copy_file(ZorvoBinary(true), fs::path(dir_) / "zorvo");
    script_ = dir_ + "/telnet-login";
    fs::copy_file(SourceDir() + "/tools/telnet-login", script_);
    if (geteuid() == 0) {
      for (const auto& e : fs::recursive_directory_iterator(dir_)) {
        (void)!lchown(e.path().c_str(), 65534, 65534);
      }
      (void)!chown(dir_.c_str(), 65534, 65534);
    }
  }
  ~TelnetdBoard() {
    for (pid_t pid : servers_) {
      bool gone = false;
      for (int i = 0; i < 500 && !gone; ++i) {
        gone = waitpid(pid, nullptr, WNOHANG) == pid;
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      if (!gone) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
      }
    }
    RemoveTree(dir_);
  }

  // A caller: the client connects and telnetd serves the connection.
  std::unique_ptr<TelnetClient> Call() {
    auto client = std::make_unique<TelnetClient>();
    const int fd = client->TakeConnection();
    if (fd < 0) return client;
    const std::string login = script_ + " " + dir_ + " nobody 2";
    const pid_t pid = fork();
    if (pid == 0) {
      for (int to = 0; to < 3; ++to) dup2(fd, to);
      if (fd > 2) close(fd);
      execl(kTelnetd, "telnetd", "-h", "-E", login.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fd);
    servers_.push_back(pid);
    return client;
  }

  const std::string& dir() const { return dir_; }

 private:
  std::string dir_;
  std::string script_;
  std::vector<pid_t> servers_;
};

TEST(TelnetdProcess, NamedCallersOwnRecordsAndABusyBoard) {
  for (const char* program : {kTelnet, kTelnetd}) {
    if (access(program, X_OK) != 0) GTEST_SKIP() << "no " << program << " (scripts/test.sh installs it)";
  }
  TelnetdBoard board;
  struct Caller {
    const char* refused;  // typed first, not a name
    const char* refusal;
    const char* name;
    const char* alias;
    std::unique_ptr<TelnetClient> client;
  };
  Caller callers[] = {
      {"x$(touch pwned);`id`", "Not a name here.", "Alice", "AL", nullptr},
      {"Bobbobbobbobbobbobbob", "At most 20 characters.", "Bob", "BO", nullptr},
  };
  for (Caller& c : callers) {
    c.client = board.Call();
    TelnetClient& t = *c.client;
    ASSERT_TRUE(t.RelayUntil(nullptr, "Your name")) << t.screen();
    t.Type(std::string(c.refused) + "\r");
    ASSERT_TRUE(t.RelayUntil(nullptr, c.refusal)) << t.screen();
    const size_t asked = t.screen().size();
    t.Type(std::string(c.name) + "\r");
    ASSERT_TRUE(t.RelayUntil(nullptr, "Press Any Key to Continue", asked)) << t.screen();
  }
  {
    auto third = board.Call();
    EXPECT_TRUE(third->RelayUntil(nullptr, "All 2 nodes of Zorvo Merla are busy.")) << third->screen();
    EXPECT_TRUE(third->RelayUntil(nullptr, "Connection closed by foreign host.")) << third->screen();
  }
  for (Caller& c : callers) {
    TelnetClient& t = *c.client;
    size_t from = t.screen().size();
    t.Type("x");
    ASSERT_TRUE(t.RelayUntil(nullptr, "Your choice:", from)) << t.screen().substr(from);
    from = t.screen().size();
    t.Type("1");
    ASSERT_TRUE(t.RelayUntil(nullptr, "Please Select An Alias For This Game: ", from))
        << t.screen().substr(from);
    from = t.screen().size();
    t.Type(std::string(c.alias) + "\r");
    ASSERT_TRUE(t.RelayUntil(nullptr, "Press Any Key To Continue", from)) << t.screen().substr(from);
  }
  const std::string scores = ReadFile(fs::path(board.dir()) / "score.dat");
  for (const Caller& c : callers) {
    EXPECT_NE(scores.find(Pad(c.name, 25) + Pad(c.alias, 25)), std::string::npos) << scores;
  }
  EXPECT_FALSE(fs::exists(fs::path(board.dir()) / "pwned"));
  for (Caller& c : callers) c.client.reset();  // both hang up
}

}  // namespace
}  // namespace zm::testing
