// The door's side of the watch socket with real sockets in a temporary
// folder and a clock the test moves: every watcher shows the door's screen
// (checked on libvterm), watchers at one state are sent one and the same
// frame, a watcher that falls behind catches up with every change, and the
// time limits (a silent connection after 5 s, a watcher whose queue has not
// moved for 30 s) without waiting them out. And the table of
// `zorvo --nodes`, whose columns line up whatever the names hold.
#include "platform/linux/watch.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/support/console_vterm.h"

namespace zm::linux_platform {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;
using std::chrono::seconds;

// One sysop's end of the socket: what it was sent, its frames drawn on a
// terminal of its own.
class Client {
 public:
  Client(const std::string& path, const std::string& hello, int receive_buffer = 0) {
    fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) {
      setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::snprintf(a.sun_path, sizeof a.sun_path, "%s", path.c_str());
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                 (hello.empty() || write(fd_, hello.data(), hello.size()) == ssize_t(hello.size()));
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }

  // Takes up to `limit` bytes that wait, without waiting; false once the
  // door has closed the connection.
  bool Read(size_t limit = SIZE_MAX) {
    char buf[65536];
    while (limit > 0) {
      const ssize_t n = recv(fd_, buf, std::min(sizeof buf, limit), MSG_DONTWAIT);
      if (n == 0) return false;
      if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
      limit -= size_t(n);
      bytes_.append(buf, size_t(n));
      pending_.append(buf, size_t(n));
      while (auto r = watch::TakeRecord(pending_)) {
        if (r->first == watch::kFrame) {
          frames_.push_back(r->second);
          terminal_.Push(r->second);
        }
      }
    }
    return true;
  }
  // True once the door has closed the connection (what waits is taken).
  bool Closed() {
    for (int i = 0; i < 1000; ++i) {
      if (!Read()) return true;
      char c;
      if (recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) != 1) return false;
    }
    return false;
  }
  const std::string& bytes() const { return bytes_; }
  const std::vector<std::string>& frames() const { return frames_; }
  const support::VtermScreen& terminal() const { return terminal_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string bytes_, pending_;
  std::vector<std::string> frames_;
  support::VtermScreen terminal_;
};

class WatchServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("zm_watch_" + std::to_string(getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    server_.reset();
    fs::remove_all(dir_);
  }
  WatchServer& Start(size_t backlog_limit = 64 * 1024) {
    WatchOptions o;
    o.node = "1";
    o.run_dir = (dir_ / "run").string();
    o.log = [this](std::string_view line) { log_ += std::string(line) + "\n"; };
    o.clock = [this] { return now_; };
    o.backlog_limit = backlog_limit;
    server_ = std::make_unique<WatchServer>(o);
    EXPECT_TRUE(server_->listening()) << log_;
    return *server_;
  }
  std::string Path() const { return (dir_ / "run" / "node1.sock").string(); }
  void Pump() {
    std::vector<WatcherKey> keys;
    server_->Pump(keys, true);
  }
  // A screen of random characters and colours, or one with a few cells
  // changed from `from`.
  ScreenBuffer Random(const ScreenBuffer* from = nullptr, int changes = 0) {
    ScreenBuffer s = from != nullptr ? *from : ScreenBuffer();
    const int cells = from != nullptr ? changes : ScreenBuffer::kRows * ScreenBuffer::kCols;
    for (int i = 0; i < cells; ++i) {
      const int at = from != nullptr ? int(random_() % 2000) : i;
      s.AtIndex(at) = Cell{uint8_t(32 + random_() % 224), uint8_t(random_() % 256)};
    }
    s.cursor_row = int(1 + random_() % 25);
    s.cursor_col = int(1 + random_() % 80);
    return s;
  }

  fs::path dir_;
  std::unique_ptr<WatchServer> server_;
  std::string log_;
  SteadyClock::time_point now_ = SteadyClock::time_point{} + std::chrono::hours(1);
  std::mt19937 random_{18};
};

TEST_F(WatchServerTest, WatchersAtOneStateAreSentOneFrameAndShowTheScreen) {
  WatchServer& server = Start();
  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < 3; ++i) clients.push_back(std::make_unique<Client>(Path(), "W"));
  Pump();
  ASSERT_EQ(server.watchers(), 3u);
  ScreenBuffer screen = Random();
  for (int step = 0; step < 20; ++step) {
    server.Present(screen, true);
    for (auto& c : clients) ASSERT_TRUE(c->Read());
    for (auto& c : clients) EXPECT_EQ(c->terminal().Differences(screen), "") << step;
    screen = Random(&screen, step % 4 == 0 ? 2000 : 1 + step);
  }
  EXPECT_EQ(clients[1]->bytes(), clients[0]->bytes());
  EXPECT_EQ(clients[2]->bytes(), clients[0]->bytes());

  // One who comes later is drawn the whole screen, then joins the others.
  clients.push_back(std::make_unique<Client>(Path(), "W"));
  Pump();
  for (int step = 0; step < 5; ++step) {
    server.Present(screen, true);
    for (auto& c : clients) ASSERT_TRUE(c->Read());
    for (auto& c : clients) EXPECT_EQ(c->terminal().Differences(screen), "") << step;
    screen = Random(&screen, 3);
  }
  ASSERT_FALSE(clients[3]->frames().empty());
  EXPECT_NE(clients[3]->frames().front().find("\x1b[2J"), std::string::npos);
  EXPECT_EQ(clients[3]->frames().back(), clients[0]->frames().back())
      << "once at the same state, the newcomer shares the others' frames";

  // Nothing changed: nothing is sent.
  server.Present(screen, true);
  ASSERT_TRUE(clients[0]->Read());
  const size_t settled = clients[0]->bytes().size();
  server.Present(screen, true);
  server.Present(screen, true);
  ASSERT_TRUE(clients[0]->Read());
  EXPECT_EQ(clients[0]->bytes().size(), settled);
}

// A watcher that does not read while the screen changes gets no frames once
// its queue is past the limit; the others go on. When it reads again it is
// brought to the screen as it is, every change since included.
TEST_F(WatchServerTest, AWatcherThatFallsBehindCatchesUpWithEveryChange) {
  WatchServer& server = Start(4096);
  Client quick(Path(), "W"), slow(Path(), "W", 4096);
  Pump();
  ASSERT_EQ(server.watchers(), 2u);
  ScreenBuffer screen = Random();
  for (int step = 0; step < 200; ++step) {
    screen = step % 2 == 0 ? Random() : Random(&screen, 40);
    server.Present(screen, true);
    ASSERT_TRUE(quick.Read());
    ASSERT_EQ(quick.terminal().Differences(screen), "") << step;
  }
  ASSERT_TRUE(slow.Read());
  EXPECT_LT(slow.frames().size(), quick.frames().size()) << "the slow one was skipped";
  for (int step = 0; step < 50 && !slow.terminal().Differences(screen).empty(); ++step) {
    if (step % 5 == 4) screen = Random(&screen, 10);
    server.Present(screen, true);
    ASSERT_TRUE(slow.Read());
    ASSERT_TRUE(quick.Read());
  }
  EXPECT_EQ(slow.terminal().Differences(screen), "");
  EXPECT_EQ(quick.terminal().Differences(screen), "");
  EXPECT_EQ(server.watchers(), 2u);
}

// The time limits, on the test's clock: a connection that never says what
// it wants goes after 5 s; a watcher whose queue has not moved for 30 s is
// dropped and logged; one that reads slowly, but reads, stays.
TEST_F(WatchServerTest, SilentConnectionsAndStalledWatchersAreDropped) {
  WatchServer& server = Start(4096);
  Client mute(Path(), "");
  Client stalled(Path(), "W", 4096), slow(Path(), "W", 4096);
  Pump();
  ASSERT_EQ(server.watchers(), 2u);
  // Both queues full: the kernel's buffers and then some.
  for (int step = 0; step < 100; ++step) server.Present(Random(), true);
  now_ += seconds(4);
  Pump();
  EXPECT_FALSE(mute.Closed());
  now_ += seconds(2);
  Pump();
  EXPECT_TRUE(mute.Closed()) << "no first byte within 5 s";

  // The slow one takes less than it is sent: its queue never empties, but
  // it moves.
  for (int elapsed = 6; elapsed < 29; elapsed += 1) {
    now_ += seconds(1);
    ASSERT_TRUE(slow.Read(16 * 1024));
    server.Present(Random(), true);
    server.Present(Random(), true);
    Pump();
  }
  EXPECT_EQ(server.watchers(), 2u) << "29 s without moving: still attached";
  EXPECT_EQ(log_.find("stopped reading"), std::string::npos) << log_;
  now_ += seconds(2);
  ASSERT_TRUE(slow.Read(16 * 1024));
  Pump();
  EXPECT_EQ(server.watchers(), 1u);
  EXPECT_NE(log_.find("dropped a watcher that stopped reading"), std::string::npos) << log_;
  EXPECT_TRUE(stalled.Closed());
  EXPECT_FALSE(slow.Closed());
  // The slow one is still served, and brought to the screen once it reads.
  const ScreenBuffer screen = Random();
  for (int step = 0; step < 100 && !slow.terminal().Differences(screen).empty(); ++step) {
    server.Present(screen, true);
    ASSERT_TRUE(slow.Read());
  }
  EXPECT_EQ(slow.terminal().Differences(screen), "");
}

// While output flows (no wait, nothing forced) frames come at most every
// present interval of the clock, whatever the number of presents; a forced
// present (the door is about to wait) paints at once.
TEST_F(WatchServerTest, FramesArePacedWhileOutputFlowsAndForcedBeforeAWait) {
  WatchServer& server = Start();
  Client c(Path(), "W");
  Pump();
  ScreenBuffer screen = Random();
  auto frames_after = [&](int presents) {
    const size_t before = c.frames().size();
    for (int i = 0; i < presents; ++i) {
      screen = Random(&screen, 1);
      server.Present(screen, false);
    }
    EXPECT_TRUE(c.Read());
    return c.frames().size() - before;
  };
  EXPECT_EQ(frames_after(1), 1u) << "a newcomer is drawn at once";
  EXPECT_EQ(frames_after(5000), 0u) << "the clock has not moved";
  now_ += std::chrono::milliseconds(49);
  EXPECT_EQ(frames_after(5000), 0u);
  now_ += std::chrono::milliseconds(1);
  EXPECT_EQ(frames_after(5000), 1u);
  EXPECT_NE(c.terminal().Differences(screen), "") << "the last pieces wait for the next frame";
  server.Present(screen, true);
  ASSERT_TRUE(c.Read());
  EXPECT_EQ(c.terminal().Differences(screen), "");
}

// ---- The table of `zorvo --nodes` ----

// The characters (as a terminal shows UTF-8) before byte `byte`: the
// column at which what starts there is shown, counted from 0.
size_t CharsBefore(const std::string& utf8, size_t byte) {
  size_t chars = 0;
  for (size_t i = 0; i < byte && i < utf8.size(); ++i) chars += (uint8_t(utf8[i]) & 0xC0) != 0x80;
  return chars;
}

struct NodeRowCase {
  const char* name;
  std::string status;   // the door's status line, code page 437
  std::string caller;   // what the caller column shows (UTF-8)
  std::string alias;
};

void PrintTo(const NodeRowCase& c, std::ostream* os) { *os << c.name; }

class NodesTable : public ::testing::TestWithParam<NodeRowCase> {};

// Whatever the names hold, the minutes, the activity and the time start in
// the heading's columns, and the names show as the terminal's characters.
TEST_P(NodesTable, ColumnsLineUpByCharacters) {
  const NodeRowCase& c = GetParam();
  const std::string heading = watch::NodesHeading();
  const std::string row = watch::NodeRow(c.status);
  ASSERT_EQ(row.back(), '\n');
  EXPECT_EQ(row.find('\n'), row.size() - 1) << "one line: " << row;
  EXPECT_EQ(row.find('\t'), std::string::npos) << row;
  EXPECT_EQ(row.find('\x1b'), std::string::npos) << row;
  const size_t caller_col = CharsBefore(heading, heading.find("Caller"));
  const size_t alias_col = CharsBefore(heading, heading.find("Alias"));
  const size_t doing_col = CharsBefore(heading, heading.find("Doing"));
  const size_t since_col = CharsBefore(heading, heading.find("Since"));
  const size_t left_end = CharsBefore(heading, heading.find("Left") + 4);
  EXPECT_EQ(CharsBefore(row, row.find(c.caller)), caller_col) << row;
  EXPECT_EQ(CharsBefore(row, row.find(c.alias, row.find(c.caller) + c.caller.size())), alias_col)
      << row;
  EXPECT_EQ(CharsBefore(row, row.find(" min") + 4), left_end) << row;
  EXPECT_EQ(CharsBefore(row, row.find("menu")), doing_col) << row;
  EXPECT_EQ(CharsBefore(row, row.find("12:34:56")), since_col) << row;
}

INSTANTIATE_TEST_SUITE_P(
    Names, NodesTable,
    ::testing::Values(
        NodeRowCase{"Ascii", "1\tJohn Smith\tAce\t60\tmenu\t12:34:56", "John Smith", "Ace"},
        // 0x94 o-umlaut, 0x81 u-umlaut, 0x8E A-umlaut: two UTF-8 bytes each.
        NodeRowCase{"Umlauts", "1\tJ\x94rg M\x81ller\t\x8E\x8E\x8E\t5\tmenu\t12:34:56",
                    "Jörg Müller", "ÄÄÄ"},
        // Box and shade characters: three UTF-8 bytes each.
        NodeRowCase{"BoxDrawing", "12\t\xC9\xCD\xBB Sysop\t\xB0\xB1\xB2\t180\tmenu\t12:34:56",
                    "╔═╗ Sysop", "░▒▓"},
        NodeRowCase{"TwentyFiveWide",
                    "3\t\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82"
                    "\x82\x82\x82\x82\x82\x82\x82\x82\x82\x82\tAce\t1440\tmenu\t12:34:56",
                    "ééééééééééééééééééééééééé", "Ace"},
        // Control bytes a status line should not hold show as "?".
        NodeRowCase{"ControlBytes", "1\tBad\x1b[2JName\rX\tA\x07\t9\tmenu\t12:34:56",
                    "Bad?[2JName?X", "A?"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zm::linux_platform
