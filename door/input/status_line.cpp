#include "door/input/status_line.h"

#include "door/output/output.h"

namespace zm {

namespace {

constexpr int kStatusRow = 25;
constexpr uint8_t kBarAttr = 0x1F;    // 15 on 1: the blue bar
constexpr uint8_t kLabelAttr = 0x1B;  // 11 on 1: the template
constexpr uint8_t kValueAttr = 0x1E;  // 14 on 1: the values

constexpr std::string_view kTemplate =
    " User:************************  Baud:            Sec:     Env:       Time:";

// Columns of the values on the row.
constexpr int kNameCol = 7;
constexpr int kSpeedCol = 38;
constexpr int kSecurityCol = 54;
constexpr int kEnvironmentCol = 63;
constexpr int kTimeCol = 75;

}  // namespace

Text StatusSpeedText(const SessionInfo& session) {
  if (ParseNumber(session.BaudText) == 0 ||
      ParseNumber(session.ComPortText) == 0) {
    return "Local Mode";
  }
  return session.BaudText;
}

void DrawStatusLine(Kit& kit) {
  SendText(kit, kit.ansi.Reset);
  // The local console colour of plain console output is given with every
  // local write in this kit; the emulator's colour is what ClearScreen
  // leaves, the colour the caller's terminal shows.
  ClearScreen(kit);

  WriteScreenText(kit, Text(80, ' '), kStatusRow, 1, kBarAttr);
  WriteScreenText(kit, kTemplate, kStatusRow, 1, kLabelAttr);
  const SessionInfo& s = kit.session;
  WriteScreenText(kit, s.UserName + " ", kStatusRow, kNameCol, kValueAttr);
  WriteScreenText(kit, StatusSpeedText(s), kStatusRow, kSpeedCol, kValueAttr);
  WriteScreenText(kit, s.SecurityLevel, kStatusRow, kSecurityCol, kValueAttr);
  WriteScreenText(kit, s.MultitaskerName, kStatusRow, kEnvironmentCol,
                  kValueAttr);
  WriteScreenText(kit, NumberText(MinutesLeft(kit)), kStatusRow, kTimeCol,
                  kValueAttr);

  ScreenBuffer& screen = kit.screen();
  screen.cursor_row = 1;
  screen.cursor_col = 1;
  kit.console().Present(screen, false);
}

}  // namespace zm
