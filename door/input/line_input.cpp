// Line input and the option chooser.
#include "door/input/line_input.h"

#include <algorithm>
#include <climits>

#include "door/input/keys.h"
#include "door/output/output.h"
#include "door/output/terminal.h"

namespace zm {

namespace {

constexpr uint8_t kCr = 13;
constexpr uint8_t kBs = 8;
// Most terminals and telnet clients send DEL for Backspace.
constexpr uint8_t kDel = 127;

uint8_t UpperCase(uint8_t b) { return (b >= 'a' && b <= 'z') ? uint8_t(b - 32) : b; }

}  // namespace

void InputField(Kit& kit, std::string_view prompt, Text& result, int16_t fg,
                int16_t bg, int16_t& max_length) {
  uint8_t entry_attr = CurrentAttribute(kit);
  SendText(kit, prompt);
  result.clear();
  bool upper = false;
  if (max_length < 0) {
    // -32768 has no positive 16-bit form; the longest field stands for it.
    max_length = max_length == INT16_MIN ? int16_t(INT16_MAX) : int16_t(-max_length);
    upper = true;
  }

  // The empty field in the field colours, the cursor back at its start. A
  // field of no width has nothing to paint, and "ESC [ 0 D" would move the
  // cursor one column left, so it is not sent then. The paint stops short
  // of the row's right edge: past it the cursor is on the next row, where
  // no move left brings it back (what is typed there wraps by itself).
  SetColor(kit, fg, bg);
  const int paint = std::min<int>(max_length, kit.terminal->right() - CursorCol(kit));
  if (paint > 0) {
    SendText(kit, Text(size_t(paint), ' ') + "\x1b[" + NumberText(paint) + "D");
  }

  for (;;) {
    // One supervised wait per key: WaitKey waits until a key is ready and
    // takes it (a wait before it would only poll once more).
    Text key = WaitKey(kit);
    uint8_t b = uint8_t(key[0]);
    if (upper) b = UpperCase(b);

    if (b == 0) continue;  // a local extended key
    if (b == kCr) {
      SetColor(kit, entry_attr % 16, entry_attr / 16);
      SendLineEnds(kit, 1);
      return;
    }
    if (b == uint8_t(kEsc)) {
      SendBackspaces(kit, int(result.size()));
      result.clear();
    } else if (b == kBs || b == kDel) {
      if (!result.empty()) {
        result.pop_back();
        SendBackspaces(kit, 1);
      }
    } else if (result.size() < size_t(max_length)) {
      SendText(kit, Text(1, char(b)));
      result += char(b);
    }
  }
}

std::vector<Text> SplitText(std::string_view text, char delimiter) {
  std::vector<Text> pieces;
  size_t start = 0;
  for (size_t p; (p = text.find(delimiter, start)) != std::string_view::npos;
       start = p + 1) {
    pieces.emplace_back(text.substr(start, p - start));
  }
  if (!text.empty()) pieces.emplace_back(text.substr(start));
  return pieces;
}

namespace {

constexpr size_t kMaxOptions = 10;

// Column of the blank before option `i` (1-based) when the list starts at
// `start`: every option before it takes its text plus five columns.
int HighlightColumn(const std::vector<Text>& options, int start, int i) {
  int col = start + 1;
  for (int j = 0; j < i - 1; ++j) col += int(options[size_t(j)].size()) + 5;
  return col;
}

// Moves the cursor along the chooser's row. Plain text has no move to the
// right, and the output core's push with blanks lands one column past, so
// an ASCII caller's cursor moves right by printing again what the row
// holds there (the screen model holds what the caller sees).
void MoveAlongRow(Kit& kit, int col) {
  const int row = CursorRow(kit);
  if (kit.session.Emulation == kAscii && col > CursorCol(kit)) {
    Text there;
    for (int c = CursorCol(kit); c < col; ++c) there += char(kit.screen().At(row, c).ch);
    SendText(kit, there);
    return;
  }
  MoveCursor(kit, row, col);
}

// Draws option `i` with the bracket highlight: "[" and "]" in yellow on
// blue around the text in white on blue.
void DrawHighlight(Kit& kit, const std::vector<Text>& options, int start, int i) {
  MoveAlongRow(kit, HighlightColumn(options, start, i));
  SetColor(kit, 14, 1);
  SendText(kit, "[");
  SetColor(kit, 15, 1);
  SendText(kit, options[size_t(i - 1)]);
  SetColor(kit, 14, 1);
  SendText(kit, "]");
}

// Draws option `i` plain again, over its brackets.
void DrawPlain(Kit& kit, const std::vector<Text>& options, int start, int i) {
  SetColor(kit, 7, 1);
  MoveAlongRow(kit, HighlightColumn(options, start, i));
  SendText(kit, " " + options[size_t(i - 1)] + " ");
}

// The option after a key: wrapping moves, the keypad digits, Enter (0 =
// leave). Any other key keeps the current option.
struct Move {
  int next;
  bool done;
};

Move ApplyKey(const Text& key, int current, int count) {
  if (key == kKeyRight || key == kKeyDown || key == "6" || key == " ")
    return {current % count + 1, false};
  if (key == kKeyLeft || key == kKeyUp || key == "4")
    return {current == 1 ? count : current - 1, false};
  if (key == kKeyHome || key == "7") return {1, false};
  if (key == kKeyEnd || key == "1") return {count, false};
  return {current, key == "\r"};
}

}  // namespace

int16_t ChooseOption(Kit& kit, std::string_view options, int16_t initial) {
  std::vector<Text> list = SplitText(options, ';');
  if (list.size() > kMaxOptions) list.resize(kMaxOptions);
  // Nothing to choose from: no option is chosen.
  if (list.empty()) return 0;
  const int count = int(list.size());
  int current = std::clamp<int>(initial, 1, count);
  int shown = 0;
  const int start = CursorCol(kit);

  for (const Text& option : list) {
    SetColor(kit, 7, 1);
    SendText(kit, "  " + option + "  ");
    SetColor(kit, 7, 0);
    SendText(kit, " ");
  }
  SetColor(kit, 15, 1);

  for (;;) {
    if (shown != current) {
      if (shown != 0) DrawPlain(kit, list, start, shown);
      DrawHighlight(kit, list, start, current);
      shown = current;
    }
    Text key;
    while (key.empty()) {
      WaitKeyReady(kit);
      key = ReadKeyTranslated(kit);
    }
    Move move = ApplyKey(key, current, count);
    if (move.done) break;
    current = move.next;
  }
  return int16_t(current);
}

}  // namespace zm
