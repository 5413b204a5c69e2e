// The caller's screen and the sysop's are the same screen: every display of
// the kit (menus, paged text, notices, boxes, coloured text) and a set of
// ANSI art files are fed, as the caller received them, into a third-party
// terminal (libvterm, through the ANSI-BBS adapter), and its rows 1 to 23
// are compared with the local screen buffer cell by cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>

#include "door/input/status_line.h"
#include "door/output/display.h"
#include "door/output/draw.h"
#include "door/output/output.h"
#include "game/coded_text.h"
#include "tests/support/door_fixture.h"
#include "tests/support/game_dir.h"
#include "tests/support/vterm_screen.h"
#include "tests/support/paths.h"

#ifdef ZM_HAVE_VTERM

namespace zm {
namespace {

using testing::DoorFixture;
using testing::Emu;

const std::string ESC = "\x1b";
const std::string CRLF = "\r\n";

std::string Describe(const Cell& c) {
  return "'" + std::string(1, char(c.ch)) + "' (" + std::to_string(c.ch) + ") attr " +
         std::to_string(c.attr);
}

// Compares the user area of the local screen with what a terminal makes of
// every byte the caller was sent since the link opened.
void ExpectSameScreen(DoorFixture& f, const std::string& what) {
  VtermScreen caller(23, 80);
  caller.Feed(f.fake.link->sent);
  int mismatches = 0;
  for (int row = 1; row <= 23; ++row) {
    for (int col = 1; col <= 80; ++col) {
      const Cell local = f.fake.screen.At(row, col);
      const Cell remote = caller.At(row, col);
      if (local != remote && ++mismatches <= 5) {
        ADD_FAILURE() << what << ": row " << row << " col " << col << ": local "
                      << Describe(local) << ", caller " << Describe(remote)
                      << "\n local:  " << f.Row(row) << "\n caller: "
                      << caller.RowText(row);
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << what;
  EXPECT_EQ(CursorRow(f.door), caller.row()) << what;
  EXPECT_EQ(CursorCol(f.door), caller.col()) << what;
}

// Opens the door and keeps every byte the caller gets from then on,
// OpenDoor's clear included.
void Open(DoorFixture& f) {
  OpenDoor(f.door);
  ASSERT_NE(f.fake.link, nullptr);
}

// ANSI art of the kinds BBS pictures hold: colours (bright, blink, reverse,
// resets), absolute and relative cursor movement, saved cursor, line
// clearing, screen clears, line ends and wrapping, scrolling past the foot,
// code page 437 glyphs (control pictures 1-31 and 127 too).
std::string GeneratedArt(unsigned seed, int steps) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return int(rng() % unsigned(hi - lo + 1)) + lo; };
  std::string art = ESC + "[0m" + ESC + "[2J";
  bool reversed = false;
  for (int i = 0; i < steps; ++i) {
    switch (pick(0, 11)) {
      case 0: {
        // Reverse is a swap of the colour pair on the local screen and a
        // mode on a terminal; the two agree while no colour changes under
        // it. So it ends its group, and the next group starts with a reset.
        std::string sgr = ESC + "[" + (reversed ? "0;" : "");
        reversed = false;
        const int n = pick(1, 3);
        for (int k = 0; k < n; ++k) {
          const int kind = pick(0, 4);
          const int v = kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? pick(30, 37)
                      : kind == 3 ? pick(40, 47) : 5;
          sgr += (k ? ";" : "") + std::to_string(v);
        }
        if (pick(0, 5) == 0) {
          sgr += ";7";
          reversed = true;
        }
        art += sgr + "m";
        break;
      }
      case 1:
        art += ESC + "[" + std::to_string(pick(1, 23)) + ";" + std::to_string(pick(1, 80)) +
               (pick(0, 1) ? "H" : "f");
        break;
      case 2:
        art += ESC + "[" + std::to_string(pick(1, 30)) + "ABCD"[pick(0, 3)];
        break;
      case 3:
        art += ESC + (pick(0, 1) ? "[s" : "[u");
        break;
      case 4:
        art += ESC + "[K";
        break;
      case 5:
        art += pick(0, 1) ? CRLF : "\r";
        break;
      case 6:
        if (pick(0, 20) == 0) art += ESC + "[2J";
        break;
      case 7: {
        // Glyphs of every kind; not the controls the terminals act on
        // (0, 8, 9, 10, 12, 13, 27) nor the AVATAR lead-ins (22, 25).
        const int n = pick(1, 90);
        for (int k = 0; k < n; ++k) {
          int b;
          do b = pick(1, 255);
          while (b == 8 || b == 9 || b == 10 || b == 12 || b == 13 || b == 22 ||
                 b == 25 || b == 27);
          art += char(b);
        }
        break;
      }
      case 8:
        art += ESC + "[" + std::to_string(pick(20, 23)) + ";1H" + CRLF + CRLF;  // scroll
        break;
      case 9:
        art += ESC + "[m";
        reversed = false;
        break;
      default:
        art += std::string(size_t(pick(1, 40)), "\xDB\xB0\xB1\xB2\xDC\xDF"[pick(0, 5)]);
        break;
    }
  }
  return art;
}

class ScreenEquality : public testing::GameDirTest {};

TEST_F(ScreenEquality, KitDisplays) {
  std::string help;
  for (int i = 1; i <= 45; ++i) {
    // Short lines after a page prompt show whether it was erased on the
    // caller's screen as on the local one.
    help += "\x1b[1;3" + std::to_string(i % 8) + "m" +
            (i == 21 || i == 43 ? "x" : "Help text, line " + std::to_string(i)) + CRLF;
  }
  WriteFile("help.txt", help);
  WriteFile("MAIN.ANS", GeneratedArt(1, 400));
  WriteFile("MAIN.ASC", "Main menu\r\n\r\n 1 Play\r\n 2 Scores\r\n 5 Leave\r\n");
  WriteFile("HALF.ANS", "\x1b[1;33mhalf a sequence at the end \x1b[1;3");

  struct Case {
    const char* name;
    const char* emulation;
    std::function<void(DoorFixture&)> run;
  };
  const Case cases[] = {
      {"menu file", "1",
       [](DoorFixture& f) {
         Text result;
         ShowMenuFile(f.door, "MAIN", "", result, 1);
       }},
      {"menu stopped by a key", "1",
       [](DoorFixture& f) {
         f.fake.link->Receive("x9z2");
         Text result;
         ShowMenuFile(f.door, "MAIN", "12345", result, 0);
         EXPECT_EQ(result, "2");
       }},
      {"plain menu for ASCII", "0",
       [](DoorFixture& f) {
         Text result;
         ShowMenuFile(f.door, "MAIN", "", result, 1);
       }},
      {"missing file notice", "1",
       [](DoorFixture& f) {
         Text result;
         ShowMenuFile(f.door, "NONE", "12345", result, 0);
       }},
      {"unended sequence at the end of a file", "1",
       [](DoorFixture& f) {
         Text result;
         ShowMenuFile(f.door, "HALF", "", result, 1);
         SendText(f.door, "m and the rest");
       }},
      {"paged help text", "1",
       [](DoorFixture& f) {
         // Yes at the first page prompt, Enter at the second; lines 21 and
         // 43 after them are short.
         f.fake.clock.At(20, [&f] { f.fake.link->Receive("y"); });
         f.fake.clock.At(60, [&f] { f.fake.link->Receive("\r"); });
         ShowTextFile(f.door, "help.txt", 0);
       }},
      {"closing screen", "1",
       [](DoorFixture& f) {
         DrawStatusLine(f.door);
         PrintCoded(f.door, "Thank You For Playing Zorvo Merla", 0, 11, 15, 0);
         PrintCoded(f.door, "You Are Now ^Returning^ To The _BBS_", 0, 12, 15, 0);
         SendLine(f.door, "");
       }},
      {"boxes", "1",
       [](DoorFixture& f) {
         SetColor(f.door, 14, 1);
         DrawBox(f.door, 5, 8, 75, 12, 4, 0);
         SetColor(f.door, 15, 4);
         DrawBox(f.door, 1, 2, 20, 5, 2, 1);
         SetColor(f.door, 7, 0);
         DrawBox(f.door, 30, 14, 60, 20, 3, 1);
         MoveCursor(f.door, 22, 1);
         SetColor(f.door, 1, 0);
         SendLine(f.door, CenterText(f.door, "Press Any Key to Continue"));
       }},
      {"coloured text for ASCII", "0",
       [](DoorFixture& f) {
         DrawStatusLine(f.door);
         MoveCursor(f.door, 20, 29);
         SendLine(f.door, "Press Any Key to Continue");
         SendLine(f.door, CenterText(f.door, "centred"));
       }},
  };
  for (const Case& c : cases) {
    DoorFixture f(Emu(c.emulation));
    Open(f);
    c.run(f);
    ExpectSameScreen(f, c.name);
  }
}

TEST_F(ScreenEquality, ArtFiles) {
  // The door's own pictures: .ANS for an ANSI caller, .ASC for an ASCII one.
  struct Art { std::string name, emulation, bytes; };
  std::vector<Art> art;
  const std::filesystem::path data = std::filesystem::path(::zm::testing::SourceDir()) / "data";
  if (std::filesystem::is_directory(data)) {
    for (const auto& e : std::filesystem::directory_iterator(data)) {
      std::string ext = e.path().extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::toupper);
      if (ext == ".ANS" || ext == ".ASC") {
        art.push_back({e.path().filename().string(), ext == ".ANS" ? "1" : "0",
                       ReadFile(e.path().string())});
      }
    }
  }
  std::sort(art.begin(), art.end(), [](const Art& a, const Art& b) { return a.name < b.name; });
  for (unsigned seed = 10; seed < 16; ++seed) {
    art.push_back({"generated " + std::to_string(seed), "1", GeneratedArt(seed, 1500)});
  }
  for (const Art& a : art) {
    const char* file = a.emulation == "1" ? "ART.ANS" : "ART.ASC";
    WriteFile(file, a.bytes);
    DoorFixture f(Emu(a.emulation.c_str()));
    Open(f);
    Text result;
    ShowMenuFile(f.door, "ART", "", result, 1);
    const std::string& sent = f.fake.link->sent;
    ASSERT_GE(sent.size(), a.bytes.size()) << a.name;
    ASSERT_EQ(sent.substr(sent.size() - a.bytes.size()), a.bytes) << a.name;
    ExpectSameScreen(f, a.name);
    std::filesystem::remove(At(file));
  }
}

}  // namespace
}  // namespace zm

#else
TEST(ScreenEquality, NeedsLibvterm) { GTEST_SKIP() << "libvterm not found"; }
#endif
