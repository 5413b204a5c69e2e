#include "game/coded_text.h"

#include <algorithm>

#include "door/output/output.h"

namespace zm {

namespace {

// ANSI colour codes indexed by PC colour (AND 7).
constexpr int kForegroundCode[8] = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr int kBackgroundCode[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// One code character with its toggle's two sequences. `blink` marks the
// one whose "off" is a full reset followed by the prefix.
struct CodeChar {
  char ch;
  AnsiColour colour;
  bool blink;
};
constexpr CodeChar kCodeChars[] = {
    {'^', kRed, false},     {'`', kGreen, false}, {'~', kBlue, false},
    {'@', kYellow, false},  {'|', kMagenta, false}, {'{', kCyan, false},
    {'}', kWhite, false},   {'_', kRed, true},
};

int CodeIndex(char c) {
  for (size_t i = 0; i < std::size(kCodeChars); ++i) {
    if (kCodeChars[i].ch == c) return int(i);
  }
  return -1;
}

}  // namespace

Text ColorPrefix(int fg, int bg) {
  Text prefix = "\x1b[";
  prefix += fg < 8 ? "0;" : "1;";
  prefix += std::to_string(kForegroundCode[fg & 7]);
  prefix += ';';
  prefix += std::to_string(kBackgroundCode[bg & 7]);
  prefix += 'm';
  return prefix;
}

Text BaseColor(std::string_view prefix) {
  Text base(prefix.substr(0, 6));
  base += 'm';
  return base;
}

CodedText ConvertCoded(const AnsiCodes& ansi, std::string_view text,
                       std::string_view prefix, std::string_view base) {
  CodedText out;
  out.visible = int(text.size());
  bool on[std::size(kCodeChars)] = {};
  for (char c : text) {
    int i = CodeIndex(c);
    if (i < 0) {
      out.text += c;
      continue;
    }
    const CodeChar& code = kCodeChars[i];
    --out.visible;
    on[i] = !on[i];
    if (on[i]) {
      if (code.blink) out.text += ansi.Blink;
      out.text += ansi.Fg[code.colour];
    } else if (code.blink) {
      out.text += ansi.Reset;
      out.text += prefix;
    } else {
      out.text += base;
    }
  }
  return out;
}

void PrintCoded(Kit& kit, std::string_view text, int column, int row, int fg,
                int bg) {
  const Text prefix = ColorPrefix(fg, bg);
  const CodedText coded = ConvertCoded(kit.ansi, text, prefix, BaseColor(prefix));
  // A text wider than the screen would centre left of column 1; it starts
  // at column 1 instead.
  if (column == 0) column = std::max(1, 40 - coded.visible / 2);
  MoveCursor(kit, row, column);
  SendText(kit, prefix + coded.text);
}

Text CenterInField(std::string_view text, int width) {
  const int pad = std::max(0, (width - int(text.size())) / 2);
  Text field(size_t(pad), ' ');
  field += text;
  field.append(size_t(pad), ' ');
  return FitToWidth(field, width);
}

Text BlankControlBytes(std::string_view text) {
  Text out(text);
  for (char& c : out) {
    if (uint8_t(c) < 32 || uint8_t(c) == 127) c = ' ';
  }
  return out;
}

Text FitToWidth(std::string_view text, int width) {
  width = std::max(width, 0);
  const int escapes = int(std::count(text.begin(), text.end(), kEsc));
  const int visible = int(text.size()) - 5 * escapes;
  if (width > visible) {
    Text out(text);
    out.append(size_t(width - visible), ' ');
    return out;
  }
  return Text(text.substr(0, size_t(width)));
}

}  // namespace zm
