// The fake platform: a console whose keys the test scripts, a link that
// records what the caller was sent and replays scripted bytes, and a clock
// that moves only when the door waits or the test moves it. Events can be
// scheduled at a tick; they are delivered when the clock reaches it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace zm::fake {

class FakeClock;

class FakeConsole final : public Console {
 public:
  void Present(const ScreenBuffer&, bool force) override {
    ++presents;
    if (force) ++forced_presents;
  }
  bool KeyWaiting() override { return !keys.empty(); }
  std::optional<ConsoleKey> PeekKey() override {
    if (keys.empty()) return std::nullopt;
    return keys.front();
  }
  std::optional<ConsoleKey> TakeKey() override {
    if (keys.empty()) return std::nullopt;
    ConsoleKey k = keys.front();
    keys.pop_front();
    return k;
  }
  bool AltHeld() override { return !keys.empty() && keys.front().alt; }
  void LocalText(std::string_view text) override { local_text += text; }
  void Bell() override { ++bells; }
  bool HasTerminal() const override { return has_terminal; }
  void RunShell() override {
    ++shells;
    if (on_shell) on_shell();
  }
  int PollFd() const override { return -1; }

  // Script helpers.
  void Type(std::string_view text) {
    for (char c : text) keys.push_back({uint8_t(c), 0, false});
  }
  void Extended(uint8_t scan) { keys.push_back({0, scan, false}); }
  void Alt(uint8_t scan) { keys.push_back({0, scan, true}); }

  std::deque<ConsoleKey> keys;
  std::string local_text;
  int bells = 0;
  int shells = 0;
  int presents = 0;
  int forced_presents = 0;
  bool has_terminal = true;
  std::function<void()> on_shell;
};

class FakeLink final : public Link {
 public:
  void Write(std::string_view bytes) override {
    if (!carrier_lost) sent += bytes;
  }
  void Flush() override { ++flushes; }
  bool InputWaiting() override {
    if (on_input_check) on_input_check();
    return !input.empty();
  }
  int ReadChar() override {
    if (input.empty()) return -1;
    uint8_t c = uint8_t(input.front());
    input.pop_front();
    return c;
  }
  void PurgeInput() override { input.clear(); }
  bool CarrierLost() override { return carrier_lost; }
  void SetDtr(bool high) override { dtr_log.push_back(high); }
  void DiscardOutput() override { ++discards; }
  void Close() override { ++closes; }
  int PollFd() const override { return -1; }

  void Receive(std::string_view bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }

  std::string sent;
  std::deque<char> input;
  bool carrier_lost = false;
  // Runs at every look for input: a real link's read may find the line's
  // end there.
  std::function<void()> on_input_check;
  std::vector<bool> dtr_log;
  int flushes = 0;
  int discards = 0;
  int closes = 0;
};

class FakeClock final : public Clock {
 public:
  uint32_t BiosTicks() override {
    uint32_t t = ticks_;
    if (auto_advance_ > 0) Advance(auto_advance_);
    return t;
  }
  std::string DateText() override { return date; }
  std::string TimeText() override { return time; }
  void Sleep(std::chrono::milliseconds d) override {
    ++sleeps;
    AdvanceMs(d.count());
  }
  void WaitForInput(std::span<const int>, std::chrono::milliseconds max) override {
    ++waits;
    // A waiting door wakes after `max`, or at once when a scheduled event
    // (input, a hang-up) has happened, as poll() wakes on input.
    long left = std::max<long>(1, max.count());
    uint64_t delivered = delivered_;
    while (left > 0 && delivered == delivered_) {
      long step = std::min<long>(left, 5);
      AdvanceMs(step);
      left -= step;
    }
  }

  // Moves the clock; ticks wrap at midnight like the BIOS count.
  void Advance(uint32_t ticks) {
    for (uint32_t i = 0; i < ticks; ++i) {
      ticks_ = (ticks_ + 1) % kTicksPerDay;
      ++elapsed_ticks_;
      Deliver();
      if (probe_) probe_();
    }
  }
  // Runs `probe` after every tick the clock moves, without waking a wait as
  // an event does: the test looks on while nothing happens to the door.
  void set_probe(std::function<void()> probe) { probe_ = std::move(probe); }
  void AdvanceMs(long ms) {
    // 1573040 ticks per 86400000 ms, counted from the milliseconds moved in
    // all, as the real clock counts them from midnight: however the waits
    // are cut, the clock neither gains nor loses.
    ms_moved_ += uint64_t(std::max<long>(ms, 0));
    const uint64_t due = ms_moved_ * 1573040 / 86400000;
    if (due > ms_ticks_) {
      const uint64_t ticks = due - ms_ticks_;
      ms_ticks_ = due;
      Advance(uint32_t(ticks));
    }
  }
  void SetTicks(uint32_t t) { ticks_ = t % kTicksPerDay; }
  uint64_t elapsed_ticks() const { return elapsed_ticks_; }
  // Runs `event` once the clock has moved `after` ticks from now.
  void At(uint64_t after, std::function<void()> event) {
    events_.emplace(elapsed_ticks_ + after, std::move(event));
  }
  // Every read of BiosTicks moves the clock by this many ticks (a busy loop
  // that never waits still sees time pass).
  void set_auto_advance(uint32_t ticks) { auto_advance_ = ticks; }

  std::string date = "12-23-2026";
  std::string time = "12:00:00";
  int sleeps = 0;
  int waits = 0;

 private:
  void Deliver() {
    while (!events_.empty() && events_.begin()->first <= elapsed_ticks_) {
      auto event = std::move(events_.begin()->second);
      events_.erase(events_.begin());
      ++delivered_;
      event();
    }
  }
  uint32_t ticks_ = 18 * 3600 * 12;  // about noon
  uint64_t elapsed_ticks_ = 0;
  uint64_t ms_moved_ = 0;  // milliseconds the clock was moved by AdvanceMs
  uint64_t ms_ticks_ = 0;  // the ticks those made
  uint32_t auto_advance_ = 0;
  uint64_t delivered_ = 0;
  std::function<void()> probe_;
  std::multimap<uint64_t, std::function<void()>> events_;
};

// The door directory a FakePlatform made from now on hands in; null: its
// own, the working directory. A test with a door directory of its own sets
// it for its run (tests/support/game_dir.h).
inline const files::Directory* test_door_directory = nullptr;

// A whole fake platform; `link` is handed out by open_link, so the test
// keeps a pointer to it.
struct FakePlatform {
  FakePlatform() {
    platform.screen = &screen;
    platform.console = &console;
    platform.clock = &clock;
    platform.directory = test_door_directory ? test_door_directory : &directory;
    platform.open_link = [this](const LinkRequest& request) -> std::unique_ptr<Link> {
      last_request = request;
      auto l = std::make_unique<FakeLink>();
      link = l.get();
      for (auto& f : on_link_open) f(*link);
      return l;
    };
  }
  ScreenBuffer screen;
  FakeConsole console;
  FakeClock clock;
  // The working directory, as a door has it, unless test_door_directory
  // names another.
  files::Directory directory{"."};
  FakeLink* link = nullptr;  // valid after OpenDoor opened a port
  LinkRequest last_request;
  std::vector<std::function<void(FakeLink&)>> on_link_open;
  Platform platform;
};

}  // namespace zm::fake
