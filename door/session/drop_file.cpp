// Drop-file reader: recognition by name, one reader per kind, local mode.
#include "door/session/drop_file.h"

#include <algorithm>
#include <array>
#include <climits>
#include <initializer_list>
#include <optional>
#include <vector>

#include "door/session/startup.h"
#include "platform/files.h"
#include "door/session/text.h"

namespace zm {

namespace {

constexpr int kUnrecognised = -1;
constexpr size_t kPcboardBytes = 127;

// The last character of a line ("COM2" gives "2"); empty for an empty line.
Text LastChar(const Text& line) {
  return line.empty() ? Text() : line.substr(line.size() - 1);
}

// A short, printable form of a value from the file for a console message.
Text Shown(std::string_view value) {
  constexpr size_t kMax = 20;
  Text out;
  for (size_t i = 0; i < value.size() && i < kMax; ++i) {
    uint8_t c = uint8_t(value[i]);
    out += c >= 32 && c < 127 ? char(c) : '?';
  }
  if (value.size() > kMax) out += "...";
  return "\"" + out + "\"";
}

// A whole decimal number, blanks allowed around it; nothing else.
std::optional<long> WholeNumber(std::string_view text) {
  size_t begin = text.find_first_not_of(' ');
  if (begin == std::string_view::npos) return std::nullopt;
  text = text.substr(begin, text.find_last_not_of(' ') - begin + 1);
  bool negative = text.front() == '-';
  if (negative) text.remove_prefix(1);
  if (text.empty() || text.size() > 10) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return negative ? -value : value;
}

// The first `count` lines of a text drop file, numbered from 1. Only the
// lines in `used` are kept; the others are read and dropped. A file with
// fewer lines is Failure(62), as reading past its end is.
class Lines {
 public:
  Lines(const files::Directory& dir, const std::string& path, int count,
        std::initializer_list<int> used)
      : lines_(size_t(count) + 1) {
    std::vector<bool> keep(size_t(count) + 1, false);
    for (int n : used) keep.at(size_t(n)) = true;
    files::Reader file(dir, path);
    // A line ends at LF or CR LF only: a CR inside a field (a name
    // "Evil\rnode 9") must not push every later field a line down. It
    // stays a blank, so nothing shows it as a line end either.
    files::LineReader reader(file, files::LineReader::Ends::kLf);
    for (int n = 1; n <= count; ++n) {
      Text* line = keep[size_t(n)] ? &lines_[size_t(n)] : nullptr;
      if (!reader.Next(line)) {
        throw Failure(62, "Input past end of file: " + path + " has " +
                              std::to_string(n - 1) + " of " +
                              std::to_string(count) + " lines");
      }
      if (line != nullptr) std::replace(line->begin(), line->end(), '\r', ' ');
    }
  }
  const Text& operator[](int n) const { return lines_.at(size_t(n)); }

 private:
  std::vector<Text> lines_;
};

// ---- One reader per kind. Line numbers and byte positions count from 1.

// The RBBS graphics codes: 0 none, 1 IBM high-bit characters (no colour),
// 2 ANSI. Only ANSI takes escape codes; anything else stays as it is.
Text RbbsEmulation(const Text& code) {
  const Text trimmed(TrimTrailingBlanks(TrimLeadingBlanks(code)));
  if (trimmed == "2") return "1";
  if (trimmed == "0" || trimmed == "1") return "0";
  return code;
}

void ReadDorinfo(const files::Directory& dir, const std::string& path, SessionInfo& s,
                 bool rbbs) {
  Lines l(dir, path, 12, {1, 4, 5, 7, 8, 10, 11, 12});
  s.BbsName = l[1];
  s.ComPortText = LastChar(l[4]);  // COM2 gives "2", COM0 "0"
  s.BaudText = l[5];
  s.UserName = l[7] + " " + l[8];
  s.EmulationText = rbbs ? RbbsEmulation(l[10]) : l[10];
  s.SecurityLevel = l[11];
  s.TimeLeftText = l[12];
}

void ReadDoorSys(const files::Directory& dir, const std::string& path, SessionInfo& s) {
  Lines l(dir, path, 37, {1, 2, 10, 15, 19, 20, 26, 36});
  s.ComPortText = l[1].size() >= 4 ? l[1].substr(3, 1) : Text();  // COM2:
  s.BaudText = l[2] + " Baud";
  s.UserName = l[10];
  s.SecurityLevel = l[15];
  s.TimeLeftText = l[19];
  s.EmulationText = l[20] == "GR" || l[20] == "RIP" ? "1" : "";
  s.UserRecord = l[26];
  s.Alias = l[36];
}

void ReadInfoBbs(const files::Directory& dir, const std::string& path, SessionInfo& s) {
  Lines l(dir, path, 9, {1, 2, 3, 4, 5, 7, 8});
  s.UserName = l[1];
  s.BaudText = l[2];
  s.ComPortText = l[3];
  s.SecurityLevel = l[4];
  if (l[5] == "TRUE") s.ComPortText = "0";  // a local call
  s.TimeLeftText = l[7];
  s.EmulationText = l[8] == "TRUE" ? "1" : "";
}

// The speed code of CALLINFO: 1 300, 2 1200, 3 9600, 4 2400 Baud; another
// code stays as its number text.
Text CallinfoSpeed(const Text& line) {
  // The code is rounded to a whole number; a value past the 16-bit range
  // keeps its number text rather than overflowing.
  Text code = NumberText(RoundHalfEven(ParseDecimal(line)));
  if (code == "1") return "300 Baud";
  if (code == "2") return "1200 Baud";
  if (code == "3") return "9600 Baud";
  if (code == "4") return "2400 Baud";
  return code;
}

void ReadCallinfo(const files::Directory& dir, const std::string& path, SessionInfo& s) {
  Lines l(dir, path, 29, {1, 2, 5, 6, 28, 29});
  s.UserName = l[1];
  s.BaudText = CallinfoSpeed(l[2]);
  s.TimeLeftText = l[5];
  s.EmulationText = l[6] == "MONO" ? "" : "1";
  s.ComPortText = l[28] == "LOCAL" ? Text("0") : LastChar(l[29]);
}

void ReadSfDat(const files::Directory& dir, const std::string& path, SessionInfo& s) {
  Lines l(dir, path, 11, {2, 5, 6, 7, 10});
  s.UserName = l[2];
  s.BaudText = l[5] + " Baud";
  s.ComPortText = l[6];
  s.TimeLeftText = l[7];
  s.EmulationText = l[10] == "TRUE" ? "1" : "";
}

void ReadChainTxt(const files::Directory& dir, const std::string& path, SessionInfo& s) {
  Lines l(dir, path, 32, {2, 3, 11, 14, 16, 20, 21});
  s.Alias = l[2];
  s.UserName = l[3];
  s.SecurityLevel = l[11];
  s.EmulationText = l[14];
  // Seconds left, rounded to a 32-bit integer, to whole minutes (the
  // division truncates, so 179 seconds are " 2" and 59 are " 0").
  s.TimeLeftText = SignedNumberText(RoundHalfEven(ParseDecimal(l[16])) / 60);
  s.BaudText = l[20];
  s.ComPortText = l[21];
}

void ReadPcboardSys(const files::Directory& dir, const std::string& path, SessionInfo& s) {
  files::Reader file(dir, path);
  std::array<char, kPcboardBytes> b{};
  size_t got = 0;
  while (got < b.size()) {
    size_t n = file.Read(b.data() + got, b.size() - got);
    if (n == 0) {
      throw Failure(62, "Input past end of file: " + path + " has " +
                            std::to_string(got) + " of 127 bytes");
    }
    got += n;
  }
  auto bytes = [&](size_t from, size_t to) {  // positions from 1, inclusive
    return std::string_view(b.data() + from - 1, to - from + 1);
  };
  s.EmulationText = b[12 - 1] == 'Y' ? "1" : "";
  s.BaudText = TrimTrailingBlanks(bytes(19, 23));
  s.UserName = TrimTrailingBlanks(bytes(85, 109));
  // The low byte of the two-byte minutes field.
  s.TimeLeftText = NumberText(uint8_t(b[110 - 1]));
  s.ComPortText = Text(bytes(126, 126));
}

// A DOOR32.SYS whose comm type is not a number: nothing says what the
// call is.
struct Door32Refused {
  Text problem;
};

// DOOR32.SYS names the link itself: comm type 0 local (or, to several
// Linux BBSes, the caller on stdin/stdout), 1 serial, 2 telnet, and the
// descriptor the BBS left open (-1, or a number that is no descriptor, when
// it left none). Which line the caller is on is chosen at launch from what
// the door was actually given; here the port reads as the comm type says.
void ReadDoor32Sys(const files::Directory& dir, const std::string& path, SessionInfo& s) {
  Lines l(dir, path, 11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});

  std::optional<long> comm = WholeNumber(l[1]);
  if (!comm || *comm < 0) {
    throw Door32Refused{"line 1: comm type " + Shown(l[1]) +
                        " not supported (0 local, 1 serial, 2 telnet)"};
  }
  std::optional<long> handle = WholeNumber(l[2]);
  const bool valid_handle = handle && *handle >= 0 && *handle <= INT_MAX;
  s.Door32CommType = int(std::min<long>(*comm, INT_MAX));
  s.Door32Handle = valid_handle ? *handle : -1;
  s.ComPortText = *comm != 0 ? "1" : "0";
  s.BaudText = l[3] + " Baud";
  s.BbsName = l[4];
  s.UserRecord = l[5];
  s.UserName = l[6];
  s.Alias = l[7];
  s.SecurityLevel = l[8];
  s.TimeLeftText = l[9];
  // 0 ASCII, 1 ANSI, 2 AVATAR; RIP (3) and anything above draw as ANSI.
  std::optional<long> emulation = WholeNumber(l[10]);
  long e = emulation.value_or(0);
  s.EmulationText = e == 1 || e == 3 || e == 4 ? "1" : e == 2 ? "2" : "0";
}

// The comm type and handle of a DOOR32.SYS that cannot be read whole (a
// short file): the launch may still reach the caller on that line to say
// the door cannot start.
void PeekDoor32Line(const files::Directory& dir, const std::string& path, DropFilePeek& peek) {
  try {
    files::Reader file(dir, path);
    files::LineReader reader(file, files::LineReader::Ends::kLf);
    Text comm, handle;
    if (!reader.Next(&comm) || !reader.Next(&handle)) return;
    std::optional<long> c = WholeNumber(comm), h = WholeNumber(handle);
    if (!c || *c < 0 || !h || *h < 0 || *h > INT_MAX) return;
    peek.door32_comm = int(std::min<long>(*c, INT_MAX));
    peek.door32_handle = *h;
    peek.port = *c != 0 ? 1 : 0;
  } catch (const Failure&) {
  }
}

void ReadKind(int kind, const files::Directory& dir, const std::string& file, SessionInfo& s,
              bool dorinfo_rbbs = false) {
  switch (kind) {
    case kDorinfo: ReadDorinfo(dir, file, s, dorinfo_rbbs); break;
    case kDoorSys: ReadDoorSys(dir, file, s); break;
    case kInfoBbs: ReadInfoBbs(dir, file, s); break;
    case kCallinfo: ReadCallinfo(dir, file, s); break;
    case kSfDat: ReadSfDat(dir, file, s); break;
    case kChainTxt: ReadChainTxt(dir, file, s); break;
    case kPcboardSys: ReadPcboardSys(dir, file, s); break;
    case kDoor32Sys: ReadDoor32Sys(dir, file, s); break;
  }
}

void SetLocalModeValues(SessionInfo& s) {
  s.DropFilePath = "No file Name";
  s.DropKind = kDropNone;
  s.UserName = "Unknown";
  s.City = "Nowhere";
  s.BaudText = "0 BAUD,N,8,1";
  s.ComPortText = "0";
  s.EmulationText = "2";
  s.TimeLeftText = "180";
  s.SecurityLevel = "32768";
}

}  // namespace

int DropKindForPath(std::string_view path) {
  const Text p = UpperAscii(path);
  auto has = [&](std::string_view part) {
    return p.find(part) != Text::npos;
  };
  int kind = kUnrecognised;
  if (has("DORINFO")) kind = kDorinfo;
  if (has("DOOR.SYS")) kind = kDoorSys;
  if (p.ends_with("INFO.BBS")) kind = kInfoBbs;
  if (has("CALLINF")) kind = kCallinfo;
  if (has("SF") && has(".DAT")) kind = kSfDat;
  if (has("CHAIN.TXT")) kind = kChainTxt;
  if (has("PCBOARD")) kind = kPcboardSys;
  if (has("DOOR32.SYS")) kind = kDoor32Sys;
  return kind;
}

const Text& DropFileLookupPath(const Kit& kit) {
  const Text& written = kit.drop_file_written;
  const Text& path = kit.session.DropFilePath;
  return !written.empty() && (written == path || UpperAscii(written) == path) ? written : path;
}

void ReadDropFile(Kit& kit) {
  SessionInfo& s = kit.session;
  if (s.DropFilePath.empty()) {
    SetLocalModeValues(s);
    return;
  }
  int kind = kUnrecognised;
  const files::Directory& dir = kit.directory();
  const Text& lookup = DropFileLookupPath(kit);
  const bool single = FEXIST(dir, lookup);
  if (single) kind = DropKindForPath(s.DropFilePath);
  if (kind == kUnrecognised) {
    StartFailed(kit, "the drop file " + s.DropFilePath +
                         (single ? " is of no kind the door knows by its name"
                              : " matches more than one file"));
    // No bell, no pause, no colour change: the line, and the end at once.
    LocalPrint(kit,
               "\r\nERROR: " + s.DropFilePath +
                   " not found or BBS type not recognized\r\n",
               kStartupConsoleAttr);
    throw SessionEnded{};
  }

  const std::string file = dir.Resolve(lookup);
  try {
    ReadKind(kind, dir, file, s, kit.dorinfo_rbbs);
  } catch (const Door32Refused& refused) {
    StartFailed(kit, "the drop file " + s.DropFilePath + ": " + refused.problem);
    LocalPrint(kit, "\r\nERROR: " + s.DropFilePath + " " + refused.problem + "\r\n",
               kStartupConsoleAttr);
    throw SessionEnded{};
  }
  s.DropKind = DropFileType(kind);
}

std::optional<DropFilePeek> PeekDropFile(const files::Directory& dir, std::string_view path) {
  if (path.empty()) return std::nullopt;
  DropFilePeek peek;
  const std::string shown(path);
  const int matches = dir.CountMatches(path, 2);
  if (matches != 1) {
    peek.problem = matches == 0 ? "the drop file " + shown + " is not there"
                                : "the drop file " + shown + " matches more than one file";
    return peek;
  }
  const int kind = DropKindForPath(path);
  if (kind == kUnrecognised) {
    peek.problem = "the drop file " + shown + " is of no kind the door knows by its name";
    return peek;
  }
  peek.kind = DropFileType(kind);
  SessionInfo s;
  try {
    ReadKind(kind, dir, dir.Resolve(path), s);
  } catch (const Failure& f) {
    peek.problem = "the drop file " + shown + " cannot be read: " + f.what() +
                   " (failure " + std::to_string(f.number()) + ")";
  } catch (const Door32Refused& refused) {
    peek.problem = "the drop file " + shown + ": " + refused.problem;
  }
  if (!peek.problem.empty()) {
    if (kind == kDoor32Sys) PeekDoor32Line(dir, dir.Resolve(path), peek);
    return peek;
  }
  peek.port = ParseNumber(s.ComPortText);
  peek.door32_comm = s.Door32CommType;
  peek.door32_handle = s.Door32Handle;
  return peek;
}

const char* DropKindName(int kind) {
  static const char* const kNames[] = {"none",     "DORINFO",   "DOOR.SYS",    "INFO.BBS",
                                       "CALLINFO", "SF*.DAT",   "CHAIN.TXT",   "PCBOARD.SYS",
                                       "DOOR32.SYS"};
  return kind >= 0 && kind <= kDoor32Sys ? kNames[kind] : "unknown";
}

void DropFileNotFound(Kit& kit) {
  StartupFailure(kit, "ERROR:  " + UpperAscii(kit.session.DropFilePath) + " Not Found!",
                 "the drop file " + kit.session.DropFilePath + " is not there");
}

}  // namespace zm
