// The node's link setting: the seventh line of zorvo<node>.cfg, or
// ZORVO_LINK. Words separated by blanks, any case:
//
//   STDIO            the caller on stdin/stdout
//   FD:n             descriptor n, inherited from the BBS (a socket)
//   /dev/ttyUSB0     a serial device
//   LOCAL            a local game at the console, whatever the drop file says
//   TELNET           the door speaks telnet on the caller's socket itself
//   UTF8, CP437      the caller's character set (no probe)
//   XTERM, BBS       the caller's kind of terminal (no probe)
//   DORINFO=RBBS     a DORINFO file's graphics line 2 means ANSI, not AVATAR
//
// At most one of the first four; without one the door chooses the line
// from what it was given (see launch.cpp).
#include <climits>

#include "platform/linux/launch.h"

namespace zm::linux_platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  return out;
}

// Decimal digits only, 0 to INT_MAX.
std::optional<int> Descriptor(std::string_view digits) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  long long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value > INT_MAX) return std::nullopt;
  return int(value);
}

std::vector<std::string_view> Words(std::string_view text) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !IsBlank(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

}  // namespace

bool LinkSetting::names_line() const { return line != Line::kAuto; }

std::optional<LinkSetting> ParseLinkSetting(std::string_view text, std::string* error) {
  LinkSetting s;
  auto refuse = [&](const std::string& why) -> std::optional<LinkSetting> {
    if (error) *error = "link setting \"" + std::string(text) + "\": " + why;
    return std::nullopt;
  };
  for (std::string_view word : Words(text)) {
    const std::string w = Upper(word);
    LinkSetting::Line line = LinkSetting::Line::kAuto;
    if (w == "STDIO") {
      line = LinkSetting::Line::kStdio;
    } else if (w == "LOCAL") {
      line = LinkSetting::Line::kLocal;
    } else if (w.starts_with("FD:")) {
      std::optional<int> fd = Descriptor(word.substr(3));
      if (!fd) return refuse("FD: needs a descriptor number (0 or more)");
      line = LinkSetting::Line::kFd;
      s.fd = *fd;
    } else if (word.front() == '/') {
      line = LinkSetting::Line::kDevice;
      s.device = std::string(word);
    } else if (w == "TELNET") {
      s.telnet = true;
    } else if (w == "UTF8" || w == "UTF-8") {
      s.charset = LinkSpec::Charset::kUtf8;
    } else if (w == "CP437") {
      s.charset = LinkSpec::Charset::kCp437;
    } else if (w == "XTERM") {
      s.screen = LinkSpec::Screen::kXterm;
    } else if (w == "BBS") {
      s.screen = LinkSpec::Screen::kBbs;
    } else if (w == "DORINFO=RBBS") {
      s.dorinfo_rbbs = true;
    } else {
      return refuse("\"" + std::string(word) +
                    "\" is none of STDIO, FD:n, a device path (/dev/...), LOCAL, TELNET, "
                    "UTF8, CP437, XTERM, BBS or DORINFO=RBBS");
    }
    if (line != LinkSetting::Line::kAuto) {
      if (s.names_line()) return refuse("names more than one line");
      s.line = line;
    }
  }
  if (s.telnet && (s.line == LinkSetting::Line::kDevice || s.line == LinkSetting::Line::kLocal)) {
    return refuse("TELNET is spoken on a socket, not on a serial device or a local game");
  }
  return s;
}

}  // namespace zm::linux_platform
