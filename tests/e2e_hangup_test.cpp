// The real program, run as a BBS runs it, losing its caller at every kind of
// wait: the caller hangs up, the BBS sends SIGHUP, or both. Each way the door
// is gone within about a second (the carrier-loss notice stays 18 ticks),
// with exit code 0, the sysop's terminal as it was, the score file whole and
// no process of its own left behind. SIGTERM leaves through the orderly exit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/console_vterm.h"
#include "tests/support/door_process.h"

namespace zm::testing {
namespace {

// The door is gone soon after the caller: its own notice stays 18 ticks
// (about a second), and a BBS kills a door that lingers a few seconds after
// the hang-up. The bound leaves room for a loaded machine.
constexpr std::chrono::milliseconds kGoneWithin{2500};

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

constexpr char kLeaveScreen[] = "\x1b[?1049l";
constexpr char kEnterScreen[] = "\x1b[?1049h";
constexpr char kNoCarrier[] = "No Carrier, Communication Lost.";
// A display file this large is still being sent when the caller hangs up.
constexpr size_t kBigDisplaySize = 4 << 20;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- One door, driven to a wait ----

struct Visit {
  DoorProcess& door;
  std::string dir;
  int lock_fd = -1;  // score.dat, write-locked by this process
};

bool Press(Visit& v, const std::string& keys) {
  v.door.SendCaller(keys);
  return true;
}

bool PumpUntil(DoorProcess& door, const std::function<bool()>& done,
               milliseconds deadline = std::chrono::seconds(10)) {
  const auto end = Clock::now() + deadline;
  while (!done()) {
    if (Clock::now() > end) return false;
    door.Pump();
  }
  return true;
}

// The door has `name` of its directory open.
bool HasOpen(pid_t pid, const fs::path& path) {
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    std::error_code link_ec;
    if (fs::read_symlink(fd.path(), link_ec) == path) return true;
  }
  return false;
}

bool Title(Visit& v) { return v.door.NextCaller("Press Any Key to Continue"); }

bool Menu(Visit& v) {
  // The menu is waiting once the whole of MAIN.ANS has been sent.
  const std::string main = ReadFile(fs::path(v.dir) / "MAIN.ANS");
  return Title(v) && Press(v, "x") && v.door.NextCaller(main.substr(main.size() - 24));
}

bool AliasField(Visit& v) {
  return Menu(v) && Press(v, "1") && v.door.NextCaller("Please Select An Alias For This Game: ");
}

bool AntonymField(Visit& v) {
  return AliasField(v) && Press(v, "Hangup\r") &&
         v.door.NextCaller("Press Any Key To Continue") && Press(v, "x") &&  // the rules
         v.door.NextCaller("Press Any Key to Continue") && Press(v, "x") &&  // the map
         v.door.NextCaller("Make Antonyms For The Above Word: ");
}

bool EndOfTurnQuestion(Visit& v) {
  return AntonymField(v) && Press(v, "HARD\r") &&
         v.door.NextCaller("Make Antonyms For The Above Word: ") && Press(v, "\r") &&
         v.door.NextCaller("Words For This Session") &&
         v.door.NextCaller("Press Any Key to Continue") && Press(v, "x") &&
         v.door.NextCaller("Conquered?") && v.door.NextCaller("Quit") &&
         v.door.NextCaller("]");  // the highlight on Yes
}

bool MorePrompt(Visit& v) {
  return Menu(v) && Press(v, "4") && v.door.NextCaller("More ") && v.door.NextCaller("? ");
}

bool Chat(Visit& v) {
  if (!Menu(v)) return false;
  v.door.SendConsole("\x1b" "c");  // Alt-C, as a terminal sends it
  return v.door.NextCaller("Sysop Chat Mode Entered...") &&
         v.door.NextCaller("this is the Sysop.");
}

void WriteBigMain(const std::string& dir) {
  const std::string line =
      "\x1b[1;33mThe quick brown fox jumps over the lazy dog 0123456789\r\n";
  std::string art;
  while (art.size() < kBigDisplaySize) art += line;
  std::ofstream(dir + "/MAIN.ANS", std::ios::binary) << art;
}

// MAIN.ANS is on its way and the caller keeps reading.
bool MidSend(Visit& v) {
  if (!Title(v)) return false;
  const size_t from = v.door.caller_bytes().size();
  Press(v, "x");
  return PumpUntil(v.door, [&] { return v.door.caller_bytes().size() > from + (256 << 10); });
}

// The caller has stopped reading: the socket is full and the door's send
// waits. Full means a large unread backlog that no longer grows.
bool StalledSend(Visit& v) {
  if (!Title(v)) return false;
  v.door.PauseCallerReading(true);
  Press(v, "x");
  size_t last = 0;
  int still = 0;
  return PumpUntil(v.door, [&] {
    const size_t unread = v.door.CallerUnread();
    still = unread == last ? still + 1 : 0;
    last = unread;
    return unread >= (64 << 10) && still >= 5;
  });
}

// The turn is over and the door waits to write its score, which this
// process holds locked.
bool LockWait(Visit& v) {
  if (!AntonymField(v)) return false;
  const fs::path score = fs::path(v.dir) / "score.dat";
  v.lock_fd = open(score.c_str(), O_RDWR | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (v.lock_fd < 0 || fcntl(v.lock_fd, F_SETLK, &lock) != 0) return false;
  Press(v, "\r");  // an empty entry ends the turn
  return PumpUntil(v.door, [&] { return HasOpen(v.door.pid(), score); });
}

struct WaitKind {
  const char* name;
  bool (*reach)(Visit&);
  void (*prepare)(const std::string& dir) = nullptr;
  // A wait that needs a socket's large buffer: the caller on a socket, so
  // the door is headless and the console pty only has its modes kept.
  bool on_socket = false;
};

const WaitKind kWaits[] = {
    {"title key", Title},
    {"main menu", Menu},
    {"alias field", AliasField},
    {"antonym field", AntonymField},
    {"end-of-turn question", EndOfTurnQuestion},
    {"help pager More prompt", MorePrompt},
    {"sysop chat", Chat},
    {"display being sent", MidSend, WriteBigMain},
    {"display stalled on a full socket", StalledSend, WriteBigMain, true},
    {"score file locked by another node", LockWait},
};

// ---- What every ending leaves ----

bool SameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
         cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Empty when score.dat is missing or made of whole records: name, alias,
// score (ten zero bytes before the first finished turn, else a number),
// date and nine town flags.
std::string ScoreFileProblems(const std::string& dir) {
  const fs::path path = fs::path(dir) / "score.dat";
  if (!fs::exists(path)) return "";
  const std::string raw = ReadFile(path);
  if (raw.size() % 81 != 0) return "score.dat holds " + std::to_string(raw.size()) + " bytes";
  for (size_t at = 0; at < raw.size(); at += 81) {
    const std::string r = raw.substr(at, 81);
    const std::string score = r.substr(50, 10), date = r.substr(60, 12), flags = r.substr(72, 9);
    const bool unscored = score == std::string(10, '\0');
    // A blank or minus, the digits, blanks to the end of the field.
    const std::string number = score.substr(0, score.find_last_not_of(' ') + 1);
    const bool scored = number.size() >= 2 && (number[0] == ' ' || number[0] == '-') &&
                        number.find_first_not_of("0123456789", 1) == std::string::npos;
    if (!unscored && !scored) return "record " + std::to_string(at / 81 + 1) + ": score";
    if (date.size() != 12 || date[2] != '-' || date[5] != '-' || date.substr(10) != "  ") {
      return "record " + std::to_string(at / 81 + 1) + ": date";
    }
    if (flags.find_first_not_of("YN") != std::string::npos) {
      return "record " + std::to_string(at / 81 + 1) + ": town flags";
    }
  }
  return "";
}

// The sysop's terminal has its modes back and the door's screen was left;
// a headless door's terminal (beside a socket) only has its modes back.
void ExpectConsoleRestored(DoorProcess& door, const std::string& what, bool headless = false) {
  std::optional<termios> now = door.ConsoleTermios();
  ASSERT_TRUE(now) << what;
  EXPECT_TRUE(SameModes(*now, door.console_termios_at_start())) << what;
  if (headless) {
    EXPECT_EQ(door.console_bytes(), "") << what;
    return;
  }
  const std::string& out = door.console_bytes();
  const size_t entered = out.rfind(kEnterScreen);
  EXPECT_NE(entered, std::string::npos) << what;
  EXPECT_NE(out.find(kLeaveScreen, entered), std::string::npos) << what;
}

void ExpectCleanEnd(DoorProcess& door, const std::string& dir, const std::string& what,
                    bool headless = false) {
  ExpectConsoleRestored(door, what, headless);
  EXPECT_EQ(ScoreFileProblems(dir), "") << what;
  EXPECT_EQ(ProcessesLeftBy(door.pid()), std::vector<pid_t>()) << what;
}

std::string RemoteDoorDir(const std::string& name) {
  const std::string dir = MakeDoorDir(name, "", true);
  WriteDoor32Sys(dir + "/door32.sys");
  std::ofstream(dir + "/zorvo1.cfg", std::ios::binary)
      << dir << "/door32.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\n";
  WriteDayWords(dir, "EASY", {"HARD", "HARDER"});
  return dir;
}

// Runs every case at once, each on its own thread with its own door.
void RunInParallel(const std::vector<std::function<void()>>& cases) {
  std::vector<std::thread> threads;
  for (const auto& c : cases) threads.emplace_back(c);
  for (std::thread& t : threads) t.join();
}

std::string Slug(std::string text) {
  for (char& c : text) {
    if (!std::isalnum(uint8_t(c))) c = '_';
  }
  return text;
}

// ---- Hang-ups ----

enum class Ending { kPeerClosed, kSighup, kBoth };

struct EndingKind {
  Ending ending;
  const char* name;
};

const EndingKind kEndings[] = {
    {Ending::kPeerClosed, "caller hung up"},
    {Ending::kSighup, "SIGHUP"},
    {Ending::kBoth, "caller hung up and SIGHUP"},
};

void HangUpAt(const WaitKind& wait, const EndingKind& ending) {
  const std::string what = std::string(ending.name) + " at the " + wait.name;
  const std::string dir = RemoteDoorDir(Slug(std::string("hup_") + wait.name + "_" + ending.name));
  if (wait.prepare) wait.prepare(dir);
  {
    DoorRunOptions o;
    o.dir = dir;
    if (wait.on_socket) o.caller = CallerLine::kSocket;
    DoorProcess door(o);
    Visit v{door, dir};
    ASSERT_TRUE(wait.reach(v)) << what << ": the wait was not reached\n" << door.console_bytes();
    EXPECT_EQ(ProcessesLeftBy(door.pid()), std::vector<pid_t>()) << what;

    const auto start = Clock::now();
    if (ending.ending != Ending::kSighup) door.HangUpCaller();
    if (ending.ending != Ending::kPeerClosed) door.Signal(SIGHUP);
    EXPECT_EQ(door.Wait(milliseconds(5000)), 0) << what;
    EXPECT_LT(Clock::now() - start, kGoneWithin) << what;
    if (wait.on_socket) {
      EXPECT_NE(ReadFile(fs::path(dir) / "zorvo.log").find("hang-up"), std::string::npos) << what;
    } else {
      EXPECT_TRUE(door.ConsoleRowShowed(25, kNoCarrier)) << what;
    }
    if (wait.prepare == WriteBigMain) {
      EXPECT_LT(door.caller_bytes().size(), kBigDisplaySize) << what << ": the display had ended";
    }
    ExpectCleanEnd(door, dir, what, wait.on_socket);
    if (v.lock_fd >= 0) close(v.lock_fd);
  }
  fs::remove_all(dir);
}

TEST(HangUpProcess, EveryWaitEndsWithinASecond) {
  std::vector<std::function<void()>> cases;
  for (const WaitKind& wait : kWaits) {
    for (const EndingKind& ending : kEndings) {
      cases.push_back([&wait, &ending] { HangUpAt(wait, ending); });
    }
  }
  RunInParallel(cases);
}

// A BBS that runs the door on the caller's pty (stdin and stdout, the pty
// its controlling terminal, no console of its own): the caller's hang-up
// closes the pty's master side, which the door sees both as the line's end
// and as SIGHUP.
void HangUpOnThePty(const WaitKind& wait) {
  const std::string what = std::string("pty closed at the ") + wait.name;
  const std::string dir = RemoteDoorDir(Slug(std::string("pty_") + wait.name));
  // Comm type 0 with the node's link setting STDIO: the caller is on
  // stdin and stdout.
  WriteDoor32Sys(dir + "/door32.sys", 0, 0);
  {
    DoorRunOptions o;
    o.dir = dir;
    o.caller = CallerLine::kPty;
    o.console_pty = false;
    DoorProcess door(o);
    Visit v{door, dir};
    ASSERT_TRUE(wait.reach(v)) << what << ": the wait was not reached\n" << door.stderr_bytes();
    const auto start = Clock::now();
    door.HangUpCaller();
    EXPECT_EQ(door.Wait(milliseconds(5000)), 0) << what;
    EXPECT_LT(Clock::now() - start, kGoneWithin) << what;
    EXPECT_EQ(ScoreFileProblems(dir), "") << what;
    EXPECT_EQ(ProcessesLeftBy(door.pid()), std::vector<pid_t>()) << what;
  }
  fs::remove_all(dir);
}

TEST(HangUpProcess, CallersPtyClosedAtAKeyWait) {
  std::vector<std::function<void()>> cases;
  for (const WaitKind& wait : kWaits) {
    // The pty's small buffer and the missing console leave out the sends
    // and the sysop's chat.
    if (wait.prepare == nullptr && wait.reach != Chat) {
      cases.push_back([&wait] { HangUpOnThePty(wait); });
    }
  }
  RunInParallel(cases);
}

// ---- SIGTERM: the orderly exit ----

void TerminateAt(const WaitKind& wait) {
  const std::string what = std::string("SIGTERM at the ") + wait.name;
  const std::string dir = RemoteDoorDir(Slug(std::string("term_") + wait.name));
  if (wait.prepare) wait.prepare(dir);
  {
    DoorRunOptions o;
    o.dir = dir;
    if (wait.on_socket) o.caller = CallerLine::kSocket;
    DoorProcess door(o);
    Visit v{door, dir};
    ASSERT_TRUE(wait.reach(v)) << what << ": the wait was not reached\n" << door.console_bytes();
    door.Signal(SIGTERM);
    // A caller who had stopped reading takes the rest now.
    door.PauseCallerReading(false);
    EXPECT_EQ(door.Wait(), 0) << what;
    const std::string& caller = door.caller_bytes();
    EXPECT_TRUE(caller.ends_with("\x1b[0m")) << what;
    // Headless (beside a socket) the status row is on no terminal.
    if (!wait.on_socket) {
      EXPECT_TRUE(door.ConsoleRowShowed(25, "Returning to BBS...")) << what;
      EXPECT_FALSE(door.ConsoleRowShowed(25, kNoCarrier)) << what;
    }
    ExpectCleanEnd(door, dir, what, wait.on_socket);
    if (v.lock_fd >= 0) close(v.lock_fd);
  }
  fs::remove_all(dir);
}

TEST(TerminateProcess, RemoteSessionLeavesThroughTheExit) {
  std::vector<std::function<void()>> cases;
  for (const WaitKind& wait : kWaits) cases.push_back([&wait] { TerminateAt(wait); });
  RunInParallel(cases);
}

// A local game (no drop file): the exit homes the cursor of the sysop's
// screen instead of showing the return notice.
TEST(TerminateProcess, LocalSessionHomesTheCursor) {
  const std::string dir = MakeDoorDir("term_local", "", true);
  {
    DoorRunOptions o;
    o.dir = dir;
    o.caller = CallerLine::kNone;
    DoorProcess door(o);
    ASSERT_TRUE(door.WaitForConsole("Press Any Key to Continue")) << door.console_bytes();
    door.Signal(SIGTERM);
    EXPECT_EQ(door.Wait(), 0);
    const std::string& out = door.console_bytes();
    EXPECT_FALSE(door.ConsoleRowShowed(25, "Returning to BBS..."));
    // The sysop's screen as the door left it, before the terminal's own
    // screen came back.
    support::VtermScreen screen;
    screen.Push(out.substr(0, out.rfind(kLeaveScreen)));
    EXPECT_EQ(screen.Cursor().row, 0);
    EXPECT_EQ(screen.Cursor().col, 0);
    ExpectCleanEnd(door, dir, "SIGTERM in local mode");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zm::testing
