#include "door/output/display.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <string>

#include "door/output/output.h"
#include "door/session/multitasker.h"
#include "door/session/open_door.h"
#include "door/session/startup.h"
#include "platform/files.h"

namespace zm {

namespace {

// Files and texts go out in pieces of this size; a key is looked for, and
// the status refresh runs, after each.
constexpr size_t kPieceSize = 12;
// Bytes read from a file at a time: a whole number of pieces, and enough
// that the reads (and the bursts a read's end cuts short) cost little
// beside the emulator.
constexpr size_t kChunkSize = kPieceSize * 2048;

// One running display.
struct Display {
  Kit& kit;
  int mode;
  Text& keys;
  bool stop = false;

  bool paged() const { return mode == kPagedStop || mode == kPagedPause; }
};

// Holds the display until a key arrives or DisplayWaitSeconds have passed;
// the key that ends the pause is thrown away. Only the key poll (and with
// it the sysop keys) runs meanwhile.
void Pause(Kit& kit) {
  const int32_t mark = ClockSeconds(kit);
  const int32_t limit = kit.settings[DisplayWaitSeconds];
  kit.FlushInput();
  kit.BeforeBlock();
  while (!kit.KeyReady()) {
    int32_t elapsed = ClockSeconds(kit) - mark;
    // The tick count starts again at midnight.
    if (elapsed < 0) elapsed += kClockSecondsPerDay;
    if (elapsed >= limit) break;
    if (kit.settings[IdleRelease] == 1) {
      ReleaseTimeSlice(kit, std::chrono::milliseconds(55));
    }
  }
  kit.FlushInput();
}

// A key is waiting: read it and act on it.
void KeyCheck(Display& d) {
  Kit& kit = d.kit;
  const Text key = UpperAscii(kit.WaitKey());
  if (d.paged()) {
    if (key == UpperAscii(kit.messages[PauseKey])) {
      Pause(kit);
    } else if (key == UpperAscii(kit.messages[StopKey]) && d.mode == kPagedStop) {
      d.stop = true;
      DiscardOutput(kit);
    }
    return;
  }
  const size_t at = key.empty() ? Text::npos : d.keys.find(key);
  if (at == Text::npos) return;  // not a valid key: thrown away
  d.stop = true;
  d.keys = d.keys.substr(at, 1);
  DiscardOutput(kit);
}

// Waits, under the key input's supervision, until a valid key ends the
// display. With no valid keys only the supervision ends it.
void KeyWait(Display& d) {
  while (!d.stop) {
    d.kit.WaitKeyReady();
    KeyCheck(d);
  }
}

void SendPieces(Kit& kit, std::string_view text) {
  for (size_t i = 0; i < text.size(); i += kPieceSize) {
    SendText(kit, text.substr(i, kPieceSize));
  }
}

// Sends the next pieces of a display file from `rest`, to be followed by
// one key check; returns the bytes sent. One piece, as SendText, unless the
// last check found no key (`clear`) and the link would answer the checks
// of the pieces after it from that check: those pieces go out as one text,
// to the link, the local screen and the status refresh alike, with the one
// key check after the last, and nobody can tell them from pieces sent one
// by one.
size_t SendPieces(Kit& kit, std::string_view rest, bool clear) {
  const size_t pieces = (rest.size() + kPieceSize - 1) / kPieceSize;
  if (clear && pieces > 1) {
    const size_t burst = size_t(kit.link->TakeQuietPieces(int(std::min<size_t>(pieces, INT_MAX))));
    const size_t size = std::min(rest.size(), burst * kPieceSize);
    if (burst > 1 && SendBurst(kit, rest.substr(0, size))) return size;
  }
  const size_t size = std::min(rest.size(), kPieceSize);
  SendText(kit, rest.substr(0, size));
  return size;
}

// Sends a display file byte for byte, stopped by a valid key. False when the
// file is missing (reported).
bool SendDisplayFile(Display& d, std::string_view name) {
  Kit& kit = d.kit;
  if (!FEXIST(kit.directory(), name)) {
    ReportMissingFile(kit);
    return false;
  }
  // A name removed, or replaced by something that is not a file, since it
  // was tested is passed over like a missing file.
  files::Reader file;
  if (!file.OpenIfPresent(kit.directory(), kit.directory().Resolve(name))) {
    ReportMissingFile(kit);
    return false;
  }
  char buffer[kChunkSize];
  // The last key check found nothing waiting: the pieces after it may go
  // out as a burst.
  bool clear = false;
  while (!d.stop) {
    const size_t n = file.Read(buffer, sizeof buffer);
    if (n == 0) break;
    for (size_t i = 0; i < n && !d.stop;) {
      i += SendPieces(kit, std::string_view(buffer + i, n - i), clear);
      clear = !kit.KeyReady();
      if (!clear) KeyCheck(d);
    }
  }
  return true;
}

// The page prompt; false when the caller answered No.
bool AskMore(Kit& kit) {
  Text keys = kit.messages[YesKey] + kit.messages[NoKey] + "\r";
  Text answer;
  ShowPrompt(kit, kit.messages[MorePrompt], keys, answer, 0);
  if (answer != "\r") SendText(kit, UpperAscii(answer));
  const Text& erase = kit.messages[MoreErase];
  SendText(kit, erase);
  // The erase backs over the prompt with backspaces, which blank cells on
  // the local screen but only move the cursor on most callers' terminals:
  // blanks over the same columns, then back to column 1, make the prompt
  // vanish on both screens alike.
  const auto backs = std::count(erase.begin(), erase.end(), '\b');
  if (backs > 0) SendText(kit, Text(size_t(backs), ' ') + "\r");
  return answer != UpperAscii(kit.messages[NoKey]);
}

// Sends a text file line by line under its header, with the page prompt
// whenever a screenful has been sent.
void SendPagedFile(Display& d, std::string_view name) {
  Kit& kit = d.kit;
  if (!FEXIST(kit.directory(), name)) {
    ReportMissingFile(kit);
    return;
  }
  // A name removed, or replaced by something that is not a file, since it
  // was tested is passed over like a missing file.
  files::Reader file;
  if (!file.OpenIfPresent(kit.directory(), kit.directory().Resolve(name))) {
    ReportMissingFile(kit);
    return;
  }
  SendLine(kit, kit.messages[d.mode == kPagedStop ? StopPausePrompt : PausePrompt]);
  files::LineReader lines(file);
  Text line;
  int counter = 2;  // the header fills two rows
  while (!d.stop && lines.Next(&line)) {
    if (++counter == kit.text_bottom_row) {
      counter = 1;
      if (!AskMore(kit)) return;
    }
    SendLine(kit, line);
    if (kit.KeyReady()) KeyCheck(d);
  }
}

// An escape sequence a display file left unfinished (a music string with
// no end byte, say) ends with the file: for an ASCII caller the filter
// would otherwise swallow every text the door sends after it.
void EndFileSequences(Kit& kit) { kit.ascii_filter = EscapeStripper{}; }

// ShowDisplay; false when a display file was missing.
bool Show(Kit& kit, std::string_view source, int mode, Text& keys) {
  keys = UpperAscii(keys);
  RefreshStatus(kit, 0);
  Display d{kit, mode, keys};
  switch (mode) {
    case kTextThenWait:
      SendPieces(kit, source);
      if (!keys.empty()) KeyWait(d);
      return true;
    case kTextOnly:
    case 3:
      SendPieces(kit, source);
      return true;
    case kFileThenWait:
    case kFileOnly: {
      const bool found = SendDisplayFile(d, source);
      EndFileSequences(kit);
      if (!found) return false;
      if (!d.stop && mode == kFileThenWait) KeyWait(d);
      return true;
    }
    case kPagedStop:
    case kPagedPause:
      SendPagedFile(d, source);
      EndFileSequences(kit);
      return true;
    default:
      return true;
  }
}

}  // namespace

void ShowMenuFile(Kit& kit, std::string_view name, std::string_view keys,
                  Text& result, int mode) {
  Text file;
  const Text ans = Text(name) + ".ANS";
  const Text asc = Text(name) + ".ASC";
  if (kit.session.Emulation != kAscii && FEXIST(kit.directory(), ans)) {
    file = ans;
  } else if (FEXIST(kit.directory(), asc)) {
    file = asc;
  } else {
    ReportMissingFile(kit);
    return;
  }
  Text copy(keys);
  if (Show(kit, file, mode <= 0 ? kFileThenWait : kFileOnly, copy)) {
    result = copy;
  }
}

void ShowTextFile(Kit& kit, std::string_view name, int flag) {
  Text keys;
  Show(kit, name, flag == 0 ? kPagedStop : kPagedPause, keys);
}

void ShowPrompt(Kit& kit, std::string_view text, Text& keys, Text& result,
                int mode) {
  Show(kit, text, mode + 1, keys);
  result = keys;
}

void ShowDisplay(Kit& kit, std::string_view source, int mode, Text& keys) {
  Show(kit, source, mode, keys);
}

void ReportMissingFile(Kit& kit) {
  SendLine(kit, kit.messages[NoFileMsg]);
  WaitTicks(kit, kit.settings[NoFileTicks]);
}

void DiscardOutput(Kit& kit) { kit.link->DiscardOutput(); }

}  // namespace zm
