// The drop-file reader on real files: one fixture per kind as BBSes write
// them, the name tests, the line-by-line edge cases, and bad input.
#include "door/session/drop_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "door/input/door.h"
#include "tests/fake/fake_platform.h"
#include "tests/support/paths.h"

namespace zm {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(::zm::testing::SourceDir()) / "tests/fixtures/drop";

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path().empty() ? "." : path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

// `count` lines reading "x", with some lines given, joined with `end`.
std::string MakeLines(int count, const std::map<int, std::string>& given,
                      std::string_view end = "\r\n") {
  std::string out;
  for (int n = 1; n <= count; ++n) {
    auto it = given.find(n);
    out += it == given.end() ? "x" : it->second;
    out += end;
  }
  return out;
}

// The fields a drop file fills, side by side, so one comparison shows every
// difference.
struct Fields {
  int kind = 0;
  std::string user, alias, city, bbs, security, record, baud, port, emulation,
      minutes;
  bool operator==(const Fields&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Fields& f) {
  return os << "{kind " << f.kind << ", user '" << f.user << "', alias '"
            << f.alias << "', city '" << f.city << "', bbs '" << f.bbs
            << "', sec '" << f.security << "', record '" << f.record
            << "', baud '" << f.baud << "', port '" << f.port << "', emu '"
            << f.emulation << "', min '" << f.minutes << "'}";
}

Fields FieldsOf(const SessionInfo& s) {
  return {s.DropKind,      s.UserName,   s.Alias,    s.City,
          s.BbsName,       s.SecurityLevel, s.UserRecord, s.BaudText,
          s.ComPortText,   s.EmulationText, s.TimeLeftText};
}

// Each test has a fresh door directory of its own, handed to the door as
// the platform hands it in.
class DropFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zmdropXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    door_dir_.emplace(dir_.string());
  }
  void TearDown() override {
    door_.reset();
    fake_.reset();
    door_dir_.reset();
    fs::remove_all(dir_);
  }

  // Reads `path` (as the node configuration names it) into a fresh session.
  // Returns "" on success, "ended" when the program ended, or
  // "failure N" for a run-time failure.
  // `written` is the path as the node configuration spelled it.
  std::string Read(const std::string& path, const std::string& link = "",
                   const std::string& written = "") {
    session_ = SessionInfo{};
    session_.DropFilePath = path;
    session_.LinkSetting = link;
    fake_ = std::make_unique<fake::FakePlatform>();
    fake_->platform.directory = &*door_dir_;
    door_ = std::make_unique<Door>(fake_->platform, session_);
    door_->drop_file_written = written;
    try {
      ReadDropFile(*door_);
    } catch (const SessionEnded&) {
      return "ended";
    } catch (const Failure& f) {
      return "failure " + std::to_string(f.number());
    }
    return "";
  }
  std::string Console() const { return fake_->console.local_text; }

  fs::path dir_;
  std::optional<files::Directory> door_dir_;
  SessionInfo session_;
  std::unique_ptr<fake::FakePlatform> fake_;
  std::unique_ptr<Door> door_;
};

// ---- One fixture per kind.

TEST_F(DropFileTest, ReadsEachKindAsBbsesWriteIt) {
  struct Case {
    const char* fixture;
    const char* name;  // as the door directory holds it
    Fields want;
  };
  const Case cases[] = {
      {"DORINFO1.DEF", "dorinfo1.def",
       {kDorinfo, "MARY SMITH", "", "", "The Rusty Anchor", "50", "",
        "2400 BAUD,N,8,1", "1", "1", "45"}},
      {"DOOR.SYS", "door.sys",
       {kDoorSys, "JOHN O'BRIEN-SMITH", "Johnny O", "", "", "110", "117",
        "19200 Baud", "2", "1", "59"}},
      {"INFO.BBS", "info.bbs",
       {kInfoBbs, "ROBERT JONES", "", "", "", "20", "", "1200", "1", "1", "60"}},
      {"CALLINFO.BBS", "callinfo.bbs",
       {kCallinfo, "MARY SMITH", "", "", "", "", "", "2400 Baud", "3", "1", "33"}},
      {"SFDOORS.DAT", "sfdoors.dat",
       {kSfDat, "MARY SMITH", "", "", "", "", "", "9600 Baud", "2", "1", "25"}},
      {"CHAIN.TXT", "chain.txt",
       {kChainTxt, "ROBERT JONES", "SPARKY", "", "", "100", "", "14400", "1",
        "1", " 30"}},  // 1799.5 s round to 1800
      {"PCBOARD.SYS", "pcboard.sys",
       {kPcboardSys, "ANNA LEE", "", "", "", "", "", "9600", "2", "1", "44"}},
      {"DOOR32_TELNET.SYS", "door32.sys",
       {kDoor32Sys, "Mary Smith", "Marybeth", "", "Anchor BBS 1.12", "50", "14",
        "38400 Baud", "1", "1", "45"}},
      {"DOOR32_LOCAL.SYS", "DOOR32.SYS",
       {kDoor32Sys, "Sam Sysop", "Sam", "", "Lakeside BBS", "255", "1",
        "0 Baud", "0", "1", "1440"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    fs::remove_all(dir_ / "bbs");
    WriteBytes(dir_ / "bbs" / c.name, ReadBytes(kFixtures / c.fixture));
    // The node configuration's line 1 arrives upper-cased.
    std::string path = "BBS/" + std::string(c.name);
    for (char& ch : path) ch = char(toupper(uint8_t(ch)));
    ASSERT_EQ(Read(path), "");
    EXPECT_EQ(FieldsOf(session_), c.want);
    EXPECT_EQ(session_.DropFilePath, path);
    EXPECT_EQ(Console(), "");
  }
}

TEST_F(DropFileTest, Door32NamesTheLinkItself) {
  WriteBytes(dir_ / "door32.sys", ReadBytes(kFixtures / "DOOR32_TELNET.SYS"));
  ASSERT_EQ(Read("DOOR32.SYS"), "");
  EXPECT_EQ(session_.Door32CommType, 2);
  EXPECT_EQ(session_.Door32Handle, 5);

  // A local DOOR32.SYS reads as local; where the caller really is, the
  // launch decides from what the door was given.
  WriteBytes(dir_ / "door32.sys", ReadBytes(kFixtures / "DOOR32_LOCAL.SYS"));
  ASSERT_EQ(Read("DOOR32.SYS"), "");
  EXPECT_EQ(session_.Door32CommType, 0);
  EXPECT_EQ(session_.ComPortText, "0");
}

TEST_F(DropFileTest, Door32Emulation) {
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"}, {"1", "1"}, {"2", "2"}, {"3", "1"}, {"4", "1"},
      {" 2 ", "2"}, {"9", "0"}, {"-1", "0"}, {"ANSI", "0"}, {"", "0"}};
  for (auto [line, want] : cases) {
    WriteBytes(dir_ / "door32.sys", MakeLines(11, {{1, "2"}, {2, "5"}, {10, line}}));
    ASSERT_EQ(Read("DOOR32.SYS"), "") << line;
    EXPECT_EQ(session_.EmulationText, want) << "'" << line << "'";
  }
}

// ---- Local mode.

TEST_F(DropFileTest, EmptyPathIsLocalModeAndOpensNothing) {
  // Files of every kind lie in the directory; none is read.
  for (const char* name : {"door.sys", "DOOR.SYS", "dorinfo1.def", "chain.txt"}) {
    WriteBytes(dir_ / name, MakeLines(40, {{10, "SOMEONE"}}));
  }
  ASSERT_EQ(Read(""), "");
  EXPECT_EQ(FieldsOf(session_),
            (Fields{kDropNone, "Unknown", "", "Nowhere", "", "32768", "",
                    "0 BAUD,N,8,1", "0", "2", "180"}));
  EXPECT_EQ(session_.DropFilePath, "No file Name");
  EXPECT_EQ(session_.Door32CommType, -1);
}

// ---- Recognition by name.

TEST(DropKindForPath, LastMatchingTestWins) {
  const std::pair<const char*, int> cases[] = {
      {"C:\\BBS\\DORINFO1.DEF", kDorinfo},
      {"c:\\bbs\\dorinfo3.def", kDorinfo},
      {"/bbs/node1/door.sys", kDoorSys},
      {"C:\\BBS\\INFO.BBS", kInfoBbs},
      {"C:\\BBS\\EXITINFO.BBS", kInfoBbs},     // ends with INFO.BBS
      {"C:\\BBS\\INFO.BBS.OLD", -1},           // does not end with it
      {"C:\\BBS\\CALLINFO.BBS", kCallinfo},    // later test than INFO.BBS
      {"C:\\BBS\\SF1.DAT", kSfDat},
      {"C:\\SF\\DOOR.DAT", kSfDat},            // SF in a directory name
      {"C:\\SF\\DOOR.SYS.DAT", kSfDat},        // SF*.DAT comes after DOOR.SYS
      {"C:\\WWIV\\CHAIN.TXT", kChainTxt},
      {"C:\\PCBOARD\\DOOR.SYS", kPcboardSys},  // the later test wins
      {"C:\\PCB\\PCBOARD.SYS", kPcboardSys},
      {"/bbs/door32.sys", kDoor32Sys},
      {"/PCBOARD/DOOR32.SYS", kDoor32Sys},     // tested after the seven
      {"/bbs/user.txt", -1},
      {"/bbs/DOORSYS", -1},
      {"", -1},
  };
  for (auto [path, want] : cases) EXPECT_EQ(DropKindForPath(path), want) << path;
}

TEST_F(DropFileTest, PcboardDirectoryMakesAnyFilePcboard) {
  std::string bytes = ReadBytes(kFixtures / "PCBOARD.SYS");
  WriteBytes(dir_ / "pcboard/door.sys", bytes);
  ASSERT_EQ(Read("PCBOARD/DOOR.SYS"), "");
  EXPECT_EQ(session_.DropKind, kPcboardSys);
  EXPECT_EQ(session_.UserName, "ANNA LEE");
}

TEST_F(DropFileTest, UpperCasedPathFindsLowerCaseFile) {
  fs::path file = dir_ / "node1" / "door.sys";
  WriteBytes(file, ReadBytes(kFixtures / "DOOR.SYS"));
  std::string path = file.string();
  for (char& ch : path) ch = char(toupper(uint8_t(ch)));
  ASSERT_EQ(path.substr(0, 5), "/TMP/");
  ASSERT_EQ(Read(path), "");
  EXPECT_EQ(session_.DropKind, kDoorSys);
  EXPECT_EQ(session_.UserName, "JOHN O'BRIEN-SMITH");
}

// The path is looked up as the sysop spelled it first; where two names
// differ only in case, the one written is the one read. A spelling that
// matches neither exactly takes the first in byte order, as before.
TEST_F(DropFileTest, ThePathAsWrittenIsLookedUpFirst) {
  const std::string doorsys = ReadBytes(kFixtures / "DOOR.SYS");
  const std::string other = "JANE ROE";
  std::string renamed = doorsys;
  renamed.replace(renamed.find("JOHN O'BRIEN-SMITH"), 18, other);
  WriteBytes(dir_ / "door.sys", doorsys);
  WriteBytes(dir_ / "DOOR.SYS", renamed);
  std::string upper = (dir_ / "DOOR.SYS").string();
  for (char& ch : upper) ch = char(toupper(uint8_t(ch)));
  const std::pair<std::string, std::string> cases[] = {
      {(dir_ / "door.sys").string(), "JOHN O'BRIEN-SMITH"},
      {(dir_ / "DOOR.SYS").string(), other},
      {(dir_ / "Door.Sys").string(), other},  // "DOOR.SYS" < "door.sys"
      {"", other},                            // nothing written: the upper-cased path
      {"/elsewhere/door.sys", other},         // not this path: ignored
  };
  for (const auto& [written, user] : cases) {
    ASSERT_EQ(Read(upper, "", written), "") << written;
    EXPECT_EQ(session_.UserName, user) << written;
  }
}

// ---- Failure 4: the line, and the end at once.

TEST_F(DropFileTest, UnknownKindOrNoSingleMatchEndsAtOnce) {
  WriteBytes(dir_ / "user.txt", MakeLines(40, {}));
  WriteBytes(dir_ / "door1.sys", MakeLines(40, {}));
  WriteBytes(dir_ / "door2.sys", MakeLines(40, {}));
  fs::create_directory(dir_ / "DOOR.SYS");  // a directory is no drop file
  for (const char* path : {"USER.TXT", "MISSING/DOOR.SYS", "DOOR?.SYS",
                           "DOOR.SYS"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(Read(path), "ended");
    EXPECT_EQ(Console(), "\r\nERROR: " + std::string(path) +
                             " not found or BBS type not recognized\r\n");
    EXPECT_EQ(fake_->console.bells, 0);
    EXPECT_EQ(fake_->clock.sleeps, 0);
    EXPECT_EQ(fake_->screen.At(2, 1), (Cell{'E', kStartupConsoleAttr}));
    EXPECT_EQ(session_.DropKind, kDropNone);
  }
}

TEST_F(DropFileTest, WildcardMatchingOneFileFailsTheRead) {
  // The search finds the one file, but no file has the pattern's name.
  WriteBytes(dir_ / "sfdoors.dat", ReadBytes(kFixtures / "SFDOORS.DAT"));
  WriteBytes(dir_ / "dorinfo1.def", ReadBytes(kFixtures / "DORINFO1.DEF"));
  EXPECT_EQ(Read("SF*.DAT"), "failure 53");
  EXPECT_EQ(Read("DORINFO?.DEF"), "failure 53");
}

TEST_F(DropFileTest, NotFoundIsTheStartupFailure) {
  session_.DropFilePath = "/bbs/Node1/door.sys";
  fake::FakePlatform fake;
  Door door(fake.platform, session_);
  EXPECT_THROW(DropFileNotFound(door), SessionEnded);
  EXPECT_EQ(fake.console.bells, 2);
  EXPECT_NE(fake.console.local_text.find(
                "\r\n\r\nERROR:  /BBS/NODE1/DOOR.SYS Not Found!\r\n\r\n"),
            std::string::npos);
  EXPECT_EQ(fake.screen.At(3, 1), (Cell{'E', 12}));
}

// ---- The edge cases of the line tables.

TEST_F(DropFileTest, LineTableEdgeCases) {
  struct Case {
    const char* name;
    int lines;
    std::map<int, std::string> given;
    std::string SessionInfo::*field;
    std::string want;
  };
  using S = SessionInfo;
  const Case cases[] = {
      // Ports: the last or the fourth character; local marks give "0".
      {"dorinfo1.def", 12, {{4, "COM0"}}, &S::ComPortText, "0"},
      {"dorinfo1.def", 12, {{4, "COM2"}}, &S::ComPortText, "2"},
      {"dorinfo1.def", 12, {{4, "COM2 "}}, &S::ComPortText, " "},
      {"dorinfo1.def", 12, {{4, ""}}, &S::ComPortText, ""},
      {"dorinfo1.def", 12, {{7, "ANN"}, {8, "LEE"}}, &S::UserName, "ANN LEE"},
      {"door.sys", 37, {{1, "COM0:"}}, &S::ComPortText, "0"},
      {"door.sys", 37, {{1, "COM4:"}}, &S::ComPortText, "4"},
      {"door.sys", 37, {{1, "COM"}}, &S::ComPortText, ""},
      {"info.bbs", 9, {{3, "2"}, {5, "TRUE"}}, &S::ComPortText, "0"},
      {"info.bbs", 9, {{3, "2"}, {5, "True"}}, &S::ComPortText, "2"},
      {"callinfo.bbs", 29, {{28, "LOCAL"}, {29, "COM2"}}, &S::ComPortText, "0"},
      {"callinfo.bbs", 29, {{28, "local"}, {29, "COM2"}}, &S::ComPortText, "2"},
      {"sfdoors.dat", 11, {{6, "3"}}, &S::ComPortText, "3"},
      // Emulation: exact, case-sensitive words.
      {"door.sys", 37, {{20, "GR"}}, &S::EmulationText, "1"},
      {"door.sys", 37, {{20, "RIP"}}, &S::EmulationText, "1"},
      {"door.sys", 37, {{20, "GR "}}, &S::EmulationText, ""},
      {"door.sys", 37, {{20, "NG"}}, &S::EmulationText, ""},
      {"door.sys", 37, {{20, "gr"}}, &S::EmulationText, ""},
      {"info.bbs", 9, {{8, "True"}}, &S::EmulationText, ""},
      {"sfdoors.dat", 11, {{10, "True"}}, &S::EmulationText, ""},
      {"sfdoors.dat", 11, {{10, "TRUE"}}, &S::EmulationText, "1"},
      {"callinfo.bbs", 29, {{6, "MONO"}}, &S::EmulationText, ""},
      {"callinfo.bbs", 29, {{6, "mono"}}, &S::EmulationText, "1"},
      {"chain.txt", 32, {{14, "0"}}, &S::EmulationText, "0"},
      // Speeds.
      {"door.sys", 37, {{2, "2400"}}, &S::BaudText, "2400 Baud"},
      {"callinfo.bbs", 29, {{2, "1"}}, &S::BaudText, "300 Baud"},
      {"callinfo.bbs", 29, {{2, "2"}}, &S::BaudText, "1200 Baud"},
      {"callinfo.bbs", 29, {{2, "3"}}, &S::BaudText, "9600 Baud"},
      {"callinfo.bbs", 29, {{2, "4"}}, &S::BaudText, "2400 Baud"},
      {"callinfo.bbs", 29, {{2, "2.0"}}, &S::BaudText, "1200 Baud"},
      {"callinfo.bbs", 29, {{2, "1.5"}}, &S::BaudText, "1200 Baud"},
      {"callinfo.bbs", 29, {{2, "2.5"}}, &S::BaudText, "1200 Baud"},
      {"callinfo.bbs", 29, {{2, "7"}}, &S::BaudText, "7"},
      {"callinfo.bbs", 29, {{2, "0"}}, &S::BaudText, "0"},
      {"callinfo.bbs", 29, {{2, "FAST"}}, &S::BaudText, "0"},
      {"callinfo.bbs", 29, {{2, "38400"}}, &S::BaudText, "38400"},
      // Minutes.
      {"chain.txt", 32, {{16, "179"}}, &S::TimeLeftText, " 2"},
      {"chain.txt", 32, {{16, "59"}}, &S::TimeLeftText, " 0"},
      {"chain.txt", 32, {{16, "-179"}}, &S::TimeLeftText, "-2"},
      {"chain.txt", 32, {{16, "1e30"}}, &S::TimeLeftText, " 35791394"},
      {"dorinfo1.def", 12, {{12, " 45"}}, &S::TimeLeftText, " 45"},
  };
  for (const Case& c : cases) {
    std::string desc = std::string(c.name) + " " + std::to_string(c.given.begin()->first) +
                       " '" + c.given.begin()->second + "'";
    WriteBytes(dir_ / c.name, MakeLines(c.lines, c.given));
    std::string path = c.name;
    for (char& ch : path) ch = char(toupper(uint8_t(ch)));
    ASSERT_EQ(Read(path), "") << desc;
    EXPECT_EQ(session_.*c.field, c.want) << desc;
    fs::remove(dir_ / c.name);
  }
}

TEST_F(DropFileTest, PcboardBytes) {
  std::string b = ReadBytes(kFixtures / "PCBOARD.SYS");
  ASSERT_EQ(b.size(), 128u);
  struct Case { size_t pos; std::string bytes; std::string SessionInfo::*field; std::string want; };
  using S = SessionInfo;
  const Case cases[] = {
      {110, std::string("\x2c\x01", 2), &S::TimeLeftText, "44"},  // 300
      {110, std::string("\0\0", 2), &S::TimeLeftText, "0"},
      {110, std::string("\xff\x00", 2), &S::TimeLeftText, "255"},
      {12, "N", &S::EmulationText, ""},
      {12, "y", &S::EmulationText, ""},
      {19, "Local", &S::BaudText, "Local"},
      {19, "  300", &S::BaudText, "  300"},
      {85, std::string(25, ' '), &S::UserName, ""},
      {126, "0", &S::ComPortText, "0"},
  };
  for (const Case& c : cases) {
    std::string file = b;
    file.replace(c.pos - 1, c.bytes.size(), c.bytes);
    WriteBytes(dir_ / "pcboard.sys", file);
    ASSERT_EQ(Read("PCBOARD.SYS"), "") << c.pos;
    EXPECT_EQ(session_.*c.field, c.want) << c.pos;
  }
  // Exactly 127 bytes are enough.
  WriteBytes(dir_ / "pcboard.sys", b.substr(0, 127));
  EXPECT_EQ(Read("PCBOARD.SYS"), "");
}

// ---- Line ends.

TEST_F(DropFileTest, LineEndsReadAlike) {
  const std::map<int, std::string> given = {
      {1, "COM2:"}, {2, "9600"}, {10, "ANN LEE"}, {19, "30"}, {20, "GR"}, {36, "Annie"}};
  WriteBytes(dir_ / "door.sys", MakeLines(37, given, "\r\n"));
  ASSERT_EQ(Read("DOOR.SYS"), "");
  const Fields crlf = FieldsOf(session_);
  EXPECT_EQ(crlf.emulation, "1");
  EXPECT_EQ(crlf.alias, "Annie");
  // LF alone, no line end on the last line, a Ctrl-Z after it.
  std::string last_open = MakeLines(37, given, "\n");
  last_open.pop_back();
  for (const std::string& file : {MakeLines(37, given, "\n"), last_open,
                                  MakeLines(37, given, "\r\n") + "\x1a", last_open + "\x1a"}) {
    WriteBytes(dir_ / "door.sys", file);
    ASSERT_EQ(Read("DOOR.SYS"), "");
    EXPECT_EQ(FieldsOf(session_), crlf);
  }
  // CR alone ends no line: such a file is one long line, and short.
  WriteBytes(dir_ / "door.sys", MakeLines(37, given, "\r"));
  EXPECT_EQ(Read("DOOR.SYS"), "failure 62");
}

TEST_F(DropFileTest, LoneCrStaysInsideItsLine) {
  // A caller's name "Evil\rnode 9": were the CR a line end, every field
  // after it would move a line down (the security level read as minutes).
  std::string file = MakeLines(11, {{1, "0"}, {2, "0"}, {5, "7"}, {6, "Evil\rnode 9"},
                                    {7, "EV"}, {8, "10"}, {9, "50"}}, "\n");
  WriteBytes(dir_ / "door32.sys", file);
  ASSERT_EQ(Read("DOOR32.SYS"), "");
  EXPECT_EQ(session_.UserName, "Evil node 9") << "the CR is shown as a blank";
  EXPECT_EQ(session_.Alias, "EV");
  EXPECT_EQ(session_.SecurityLevel, "10");
  EXPECT_EQ(session_.TimeLeftText, "50");
  // The CR of CR LF is a line end, not part of the value.
  WriteBytes(dir_ / "door32.sys", MakeLines(11, {{1, "0"}, {2, "0"}, {9, "50"}}, "\r\n"));
  ASSERT_EQ(Read("DOOR32.SYS"), "");
  EXPECT_EQ(session_.TimeLeftText, "50");
}

TEST_F(DropFileTest, CtrlZEndsTheFile) {
  WriteBytes(dir_ / "door.sys", MakeLines(20, {}) + "\x1a" + MakeLines(20, {}));
  EXPECT_EQ(Read("DOOR.SYS"), "failure 62");
}

// ---- Bad input.

TEST_F(DropFileTest, ShortFilesFailInputPastEnd) {
  struct Case { const char* name; int lines; };
  const Case cases[] = {{"dorinfo1.def", 12}, {"door.sys", 37}, {"info.bbs", 9},
                        {"callinfo.bbs", 29}, {"sfdoors.dat", 11}, {"chain.txt", 32},
                        {"door32.sys", 11}};
  for (const Case& c : cases) {
    std::string path = c.name;
    for (char& ch : path) ch = char(toupper(uint8_t(ch)));
    // The line count of the kind reads; one fewer does not.
    WriteBytes(dir_ / c.name, MakeLines(c.lines, {{1, "2"}, {2, "5"}}));
    EXPECT_EQ(Read(path), "") << c.name;
    WriteBytes(dir_ / c.name, MakeLines(c.lines - 1, {{1, "2"}, {2, "5"}}));
    EXPECT_EQ(Read(path), "failure 62") << c.name;
    WriteBytes(dir_ / c.name, "");
    EXPECT_EQ(Read(path), "failure 62") << c.name;
    fs::remove(dir_ / c.name);
  }
  // The 31-line DOOR.SYS of older BBSes is short of the 37 lines read.
  WriteBytes(dir_ / "door.sys", ReadBytes(kFixtures / "DOOR31.SYS"));
  EXPECT_EQ(Read("DOOR.SYS"), "failure 62");
  // PCBOARD.SYS of 20 and of 126 bytes.
  std::string pcb = ReadBytes(kFixtures / "PCBOARD.SYS");
  for (size_t size : {0u, 20u, 126u}) {
    WriteBytes(dir_ / "pcboard.sys", pcb.substr(0, size));
    EXPECT_EQ(Read("PCBOARD.SYS"), "failure 62") << size;
  }
  EXPECT_EQ(Console(), "");
}

TEST_F(DropFileTest, BinaryJunkGivesDefinedValues) {
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    std::string junk(4000, '\0');
    for (char& c : junk) c = char(rng());
    for (const char* name : {"DOOR.SYS", "CHAIN.TXT", "CALLINFO.BBS", "PCBOARD.SYS",
                             "DOOR32.SYS"}) {
      WriteBytes(dir_ / name, junk);
      std::string result = Read(name);
      EXPECT_TRUE(result == "" || result == "failure 62" || result == "ended")
          << name << " " << result;
      // Text kinds never keep a line end in a value (PCBOARD.SYS is bytes).
      if (result == "" && session_.DropKind != kPcboardSys) {
        for (const Text* v : {&session_.UserName, &session_.BaudText,
                              &session_.ComPortText, &session_.TimeLeftText}) {
          EXPECT_EQ(v->find_first_of("\r\n"), Text::npos);
        }
      }
      fs::remove(dir_ / name);
    }
  }
}

TEST_F(DropFileTest, TenMegabyteLines) {
  const std::string huge(10 << 20, 'A');
  // In a field that is kept, and in a line that is only skipped.
  WriteBytes(dir_ / "door.sys", MakeLines(37, {{10, huge}, {3, huge}, {19, "30"}}));
  ASSERT_EQ(Read("DOOR.SYS"), "");
  EXPECT_EQ(session_.UserName, huge);
  EXPECT_EQ(session_.TimeLeftText, "30");
  // As the speed code and as the seconds of CHAIN.TXT.
  WriteBytes(dir_ / "callinfo.bbs", MakeLines(29, {{2, std::string(10 << 20, '9')}}));
  ASSERT_EQ(Read("CALLINFO.BBS"), "");
  EXPECT_EQ(session_.BaudText, "0");  // beyond any number: the value 0
  // One line with no end at all.
  WriteBytes(dir_ / "chain.txt", huge);
  EXPECT_EQ(Read("CHAIN.TXT"), "failure 62");
}

TEST_F(DropFileTest, Door32CommTypeThatIsNoNumberEndsWithALine) {
  struct Case { std::string comm, problem; };
  const Case cases[] = {
      {"-1", "line 1: comm type \"-1\" not supported (0 local, 1 serial, 2 telnet)"},
      {"telnet", "line 1: comm type \"telnet\" not supported (0 local, 1 serial, 2 telnet)"},
      {"", "line 1: comm type \"\" not supported (0 local, 1 serial, 2 telnet)"},
      {"\x1b[2J", "line 1: comm type \"?[2J\" not supported (0 local, 1 serial, 2 telnet)"},
  };
  for (const Case& c : cases) {
    WriteBytes(dir_ / "door32.sys", MakeLines(11, {{1, c.comm}, {2, "5"}}));
    EXPECT_EQ(Read("DOOR32.SYS"), "ended") << c.problem;
    EXPECT_EQ(Console(), "\r\nERROR: DOOR32.SYS " + c.problem + "\r\n");
    EXPECT_EQ(fake_->console.bells, 0);
  }
}

TEST_F(DropFileTest, Door32HandleThatIsNoDescriptorIsNone) {
  // BBSes write -1 (or leave the line empty) when the caller is on stdio;
  // the launch then finds the line itself. Other comm types read as calls
  // on a port.
  struct Case { std::string comm, handle; long want_handle; std::string port; };
  const Case cases[] = {
      {"2", "-1", -1, "1"},    {"2", "abc", -1, "1"}, {"1", "", -1, "1"},
      {"2", "99999999999", -1, "1"}, {"0", "none", -1, "0"}, {"0", "0", 0, "0"},
      {"7", "5", 5, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comm + "/" + c.handle);
    WriteBytes(dir_ / "door32.sys", MakeLines(11, {{1, c.comm}, {2, c.handle}}));
    ASSERT_EQ(Read("DOOR32.SYS"), "");
    EXPECT_EQ(session_.Door32Handle, c.want_handle);
    EXPECT_EQ(session_.ComPortText, c.port);
  }
}

TEST_F(DropFileTest, NegativeOrJunkMinutesStayAsText) {
  for (const char* minutes : {"-5", "abc", ""}) {
    WriteBytes(dir_ / "door32.sys", MakeLines(11, {{1, "2"}, {2, "5"}, {9, minutes}}));
    ASSERT_EQ(Read("DOOR32.SYS"), "");
    EXPECT_EQ(session_.TimeLeftText, minutes);
  }
}

TEST_F(DropFileTest, UnreadableFileIsARunTimeFailure) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  WriteBytes(dir_ / "door.sys", ReadBytes(kFixtures / "DOOR.SYS"));
  chmod((dir_ / "door.sys").c_str(), 0);
  EXPECT_EQ(Read("DOOR.SYS"), "failure 75");  // a refused permission is not waited out
}

}  // namespace
}  // namespace zm
