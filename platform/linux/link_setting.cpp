// What port N means on this machine: the node's link setting (seventh line
// of zorvo<node>.cfg, or ZORVO_LINK), or what a DOOR32.SYS drop file says.
//
//   STDIO            the caller on stdin/stdout
//   FD:n             descriptor n, inherited from the BBS (a socket)
//   /dev/ttyUSB0     a serial device
//   ... TELNET       the door speaks telnet on it ("FD:3 TELNET")
//   (empty)          /dev/ttyS(N-1) for port N
#include <cerrno>
#include <climits>
#include <system_error>

#include "platform/linux/linux_platform.h"

namespace zm::linux_platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = char(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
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

constexpr std::string_view kTelnet = "TELNET";

// The setting ends with the word TELNET (alone, or after a blank).
bool EndsWithTelnetWord(std::string_view text) {
  return text.size() >= kTelnet.size() &&
         EqualsIgnoringCase(text.substr(text.size() - kTelnet.size()), kTelnet) &&
         (text.size() == kTelnet.size() || IsBlank(text[text.size() - kTelnet.size() - 1]));
}

std::optional<LinkSpec> Refuse(std::string* error, const std::string& message) {
  if (error) *error = message;
  return std::nullopt;
}

}  // namespace

std::optional<LinkSpec> ParseLinkSetting(std::string_view setting, int port, std::string* error) {
  LinkSpec spec;
  if (port == 0) return spec;  // a local session opens nothing
  std::string_view text = Trim(setting);

  // The word TELNET may close the setting.
  if (EndsWithTelnetWord(text)) {
    spec.telnet = true;
    text = Trim(text.substr(0, text.size() - kTelnet.size()));
  }

  if (text.empty()) {
    if (spec.telnet) {
      return Refuse(error, "link setting \"" + std::string(Trim(setting)) +
                               "\": TELNET needs STDIO or FD:n before it");
    }
    if (port < 0) {
      return Refuse(error, "no serial device for port " + std::to_string(port));
    }
    spec.kind = LinkSpec::Kind::kDevice;
    spec.device = "/dev/ttyS" + std::to_string(port - 1);
    return spec;
  }
  if (EqualsIgnoringCase(text, "STDIO")) {
    spec.kind = LinkSpec::Kind::kStdio;
    return spec;
  }
  if (text.size() >= 3 && EqualsIgnoringCase(text.substr(0, 3), "FD:")) {
    std::optional<int> fd = Descriptor(text.substr(3));
    if (!fd) {
      return Refuse(error, "link setting \"" + std::string(Trim(setting)) +
                               "\": FD: needs a descriptor number (0 or more)");
    }
    spec.kind = LinkSpec::Kind::kFd;
    spec.fd = *fd;
    return spec;
  }
  if (text.front() == '/') {
    spec.kind = LinkSpec::Kind::kDevice;
    spec.device = std::string(text);
    return spec;
  }
  return Refuse(error, "link setting \"" + std::string(Trim(setting)) +
                           "\" is none of STDIO, FD:n or a device path (/dev/...)");
}

std::optional<LinkSpec> LinkSpecForRequest(const LinkRequest& request, std::string* error) {
  const int type = request.door32_comm_type;
  if (type == 1 || type == 2) {
    if (request.door32_handle < 0 || request.door32_handle > INT_MAX) {
      return Refuse(error, "DOOR32.SYS handle " + std::to_string(request.door32_handle) +
                               " is not a descriptor number");
    }
    LinkSpec spec;
    spec.kind = LinkSpec::Kind::kFd;
    spec.fd = int(request.door32_handle);
    // Comm type 2 says the caller came by telnet, not who speaks it: most
    // BBSes speak it themselves and pass plain bytes, so the door speaks it
    // only when the node's link setting carries the word TELNET.
    spec.telnet = EndsWithTelnetWord(Trim(request.setting));
    return spec;
  }
  return ParseLinkSetting(request.setting, request.port, error);
}

std::unique_ptr<Link> OpenLinkForRequest(const LinkRequest& request) {
  std::string error;
  std::optional<LinkSpec> spec = LinkSpecForRequest(request, &error);
  // EINVAL: the setting names no link (FailureForErrno gives 52).
  if (!spec) throw std::system_error(EINVAL, std::generic_category(), error);
  return OpenLinuxLink(*spec);
}

}  // namespace zm::linux_platform
