// Session start-up: node configuration, the door tables and their tags.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "door/session/startup.h"
#include "tests/support/door_fixture.h"

namespace zm {
namespace {

namespace fs = std::filesystem;
using testing::DoorFixture;
using testing::DoorOptions;
using testing::EndsSession;

// Runs a test in a fresh temporary door directory, which every fake
// platform made during the test hands in.
class InTempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("zm_startup_" + std::to_string(getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    door_dir_.emplace(dir_.string());
    fake::test_door_directory = &*door_dir_;
    unsetenv("ZORVO_LINK");
  }
  void TearDown() override {
    fake::test_door_directory = nullptr;
    door_dir_.reset();
    fs::remove_all(dir_);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  fs::path dir_;
  std::optional<files::Directory> door_dir_;
};

TEST(ProperCase, Table) {
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"JOHN O'BRIEN-SMITH JR.", "John O'Brien-Smith Jr."},
      {"mc  donald", "Mc  Donald"},
      {"", ""},
      {"a.b", "A.B"},
      {"\x82" "ABC", "\x82" "abc"},  // only A to Z change case
  };
  for (const Case& c : cases) EXPECT_EQ(ProperCase(c.in), c.out) << c.in;
}

TEST(BuildDoorTables, AsciiCallerGetsNoEscapeCodes) {
  for (const char* emulation : {"0", ""}) {
    DoorOptions o;
    o.emulation = emulation;
    DoorFixture f(o);
    const AnsiCodes& a = f.door.ansi;
    EXPECT_TRUE(a.Reset.empty() && a.Bold.empty() && a.Fg[kRed].empty() && a.Bg[kBlue].empty());
    EXPECT_EQ(f.door.startup_messages[ChatSysopColor], "");
    EXPECT_EQ(f.door.startup_messages[MoreErase], std::string(12, '\b'));
  }
}

TEST(BuildDoorTables, MessagesSettingsAndTags) {
  DoorFixture f;
  const DoorMessages& m = f.door.startup_messages;
  EXPECT_EQ(f.session.UserName, "John Smith");
  EXPECT_EQ(m[ChatHelloMsg], "\r\nHello John Smith, this is the Sysop.\r\n");
  EXPECT_EQ(m[CallerName], "John Smith");
  EXPECT_EQ(m[MorePrompt], "\x1b[1m\x1b[32mMore \x1b[33mY\x1b[32m/\x1b[33mn\x1b[32m? ");
  EXPECT_EQ(m[IdleWarnMsg], "\x1b[31m\r\n\r\n**** Warning - User inactivity timeout in 30 seconds.");
  EXPECT_EQ(m[MoreErase], "\x1b[0m" + std::string(12, '\b'));
  EXPECT_EQ(m[StatusBanner].size(), 80u);
  EXPECT_EQ(m[StatusBanner].substr(65, 14), " (ANSI)  (DOS)");
  const DoorSettings& d = f.door.startup_settings;
  EXPECT_EQ(d[DtrDropTicks], 55);
  EXPECT_EQ(d[StatusAttr], 27);
  EXPECT_EQ(d[KitStatusLine], 0);
  EXPECT_EQ(d[StatusSpeedColumn], 42);

  struct Tag { const char* emulation; std::string banner; };
  const Tag tags[] = {{"0", "(ASCII)"}, {"2", "  (AVT)"}, {"3", "  (AVT)"}, {"", "       "}};
  for (const Tag& t : tags) {
    DoorOptions o;
    o.emulation = t.emulation;
    DoorFixture g(o);
    EXPECT_EQ(g.door.startup_messages[StatusBanner].substr(65, 7), t.banner) << t.emulation;
  }
}

TEST_F(InTempDir, NodeConfigurationLines) {
  struct Case {
    std::string cfg;
    int16_t wish, idle_release, irq;
    std::string drop, lock, link;
  };
  const Case cases[] = {
      {"c:\\bbs\\door.sys\r\n\r\nyes\r\nY\r\ny\r\n5\r\n", 0, 0, 5, "C:\\BBS\\DOOR.SYS", "Y", ""},
      {"\r\nx\r\nN\r\nN\r\nN\r\n4.5\r\nFD:3 telnet\r\n", 1, 1, 4, "", "N", "FD:3 telnet"},
      {"\n\n\n\n\n7.6\n", 1, 1, 8, "", "", ""},  // LF-only lines read the same
      {"\r\n\r\n\r\n\r\n\r\n-3\r\n", 1, 1, 0, "", "", ""},
      {"\r\n\r\n\r\n\r\n\r\nabc", 1, 1, 0, "", "", ""},
  };
  for (const Case& c : cases) {
    Write("zorvo3.cfg", c.cfg);
    DoorFixture f;
    LoadNodeConfig(f.door, "  3");
    EXPECT_EQ(f.session.NodeId, "3");
    EXPECT_EQ(f.door.link_kind_wish, c.wish);
    EXPECT_EQ(f.door.startup_settings[IdleRelease], c.idle_release);
    EXPECT_EQ(f.door.irq_line, c.irq);
    EXPECT_EQ(f.session.DropFilePath, c.drop);
    // The spelling as written is kept for the lookup.
    EXPECT_EQ(f.door.drop_file_written, c.cfg.substr(0, c.cfg.find_first_of("\r\n")));
    EXPECT_EQ(f.door.lock_files, c.lock);
    EXPECT_EQ(f.session.LinkSetting, c.link);
  }
  setenv("ZORVO_LINK", "STDIO", 1);
  DoorFixture f;
  LoadNodeConfig(f.door, "3");
  EXPECT_EQ(f.session.LinkSetting, "STDIO");
}

TEST_F(InTempDir, StartupFailures) {
  DoorFixture f;
  EXPECT_TRUE(EndsSession([&] { LoadNodeConfig(f.door, "   "); }));
  EXPECT_EQ(f.fake.console.local_text, "\a\a\r\n\r\nERROR:  Node Number Not Specified!\r\n\r\n");
  EXPECT_EQ(f.fake.console.bells, 2);
  EXPECT_EQ(f.fake.clock.sleeps, 1);  // the 3-second pause
  EXPECT_EQ(f.fake.screen.At(3, 1), (Cell{'E', 12}));

  Write("zorvo3.cfg", "\r\n\r\n\r\n\r\n\r\n\r\n");
  DoorFixture g;
  EXPECT_TRUE(EndsSession([&] { LoadNodeConfig(g.door, "3 "); }));  // the blank stays
  EXPECT_NE(g.fake.console.local_text.find("ERROR:  zorvo3 .cfg Not Found!"), std::string::npos);

  Write("zorvo4.cfg", "\r\n\r\nN\r\n");
  DoorFixture h;
  try {
    LoadNodeConfig(h.door, "4");
    ADD_FAILURE() << "a short configuration must fail";
  } catch (const Failure& e) {
    EXPECT_EQ(e.number(), 62);
  }
}

}  // namespace
}  // namespace zm
