#include "game/error_trap.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

#include "door/session/open_door.h"
#include "platform/files.h"

namespace zm {

namespace {

struct FailureType {
  int number;
  std::string_view text;
};

constexpr FailureType kFailureTypes[] = {
    {5, "Illegal Function Call"},
    {6, "OverFlow"},
    {7, "Out of Memory"},
    {9, "Subscript Out of Range"},
    {11, "Division by Zero"},
    {14, "Out of String Space"},
    {24, "Device Timeout"},
    {25, "Device Fault"},
    {27, "Out of Paper"},
    {52, "Bad Filename or Number"},
    {53, "File Not Found"},
    {55, "File Already Open"},
    {57, "Device I/O"},
    {58, "File Already Exists"},
    {61, "Disk Full"},
    {62, "Input Past End of File"},
    {63, "Bad Record Number"},
    {64, "Bad File Name"},
    {67, "Too Many Files"},
    {68, "Device Unavailable"},
    {71, "Disk"},
    {72, "Disk"},
    {75, "Path / File Access"},
    {76, "Path Not Found"},
    {81, "Invalid Name"},
};

// The failure number given to a throw that is none of the known kinds.
constexpr int kUnexplainedFailure = 51;

// Slices of the wait between two lock attempts; the supervision runs
// between them.
constexpr std::chrono::milliseconds kLockWaitSlice{50};

constexpr uint8_t kNoticeAttr = 0x0A;  // light green on black

}  // namespace

std::string_view FailureTypeText(int number) {
  for (const FailureType& type : kFailureTypes) {
    if (type.number == number) return type.text;
  }
  return "Unexplained";
}

Text FailureDetail(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Failure& f) {
    const Text what = f.what();
    return what == "failure " + std::to_string(f.number()) ? Text() : what;
  } catch (...) {
    return {};
  }
}

int FailureNumberOf(std::exception_ptr failure) {
  return FailureNumberOf(failure, 57, kUnexplainedFailure);
}

Text ErrorLogEntry(int number, std::string_view date, std::string_view time,
                   std::string_view phase, std::string_view user_name) {
  Text entry(78, char(205));
  entry += kLineEnd;
  auto line = [&](std::string_view label, std::string_view value) {
    entry += label;
    entry += value;
    entry += kLineEnd;
  };
  line("Date : ", date);
  line("Time : ", time);
  line("Err #: ", NumberText(number));
  line("EType: ", FailureTypeText(number));
  line("Proc.: ", phase);
  line("User : ", user_name);
  return entry;
}

bool AppendErrorLog(const files::Directory& dir, std::string_view entry, std::string_view path) {
  try {
    dir.AppendWhole(dir.Resolve(path), entry);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

void TrapFailure(Kit& kit, int number, std::string_view phase,
                 std::string_view detail) {
  // A refusal (70) is waited out where a locked write is retried; one that
  // reaches the trap came from a step that cannot be repeated, and is
  // logged as the refused access it is.
  if (number == kLockedFailure) number = 75;
  try {
    Text entry = ErrorLogEntry(number, kit.clock().DateText(),
                               kit.clock().TimeText(), phase,
                               kit.session.UserName);
    bool logged = AppendErrorLog(kit.directory(), entry);
    LogEvent(kit, "failure " + NumberText(number) + " (" + Text(FailureTypeText(number)) + ")" +
                      (detail.empty() ? Text() : ": " + Text(detail)) +
                      (logged ? "; logged in ZORVO.Err" : "; ZORVO.Err could not be written"));
    // Before the link is open this is a launch that failed: the line above
    // is its cause, and the caller is told the door could not start.
    StartFailed(kit, {});
    Text notice = "A(n) ";
    notice += FailureTypeText(number);
    notice += " ERROR HAS OCCURED!  See ZORVO.Err for Details.";
    notice += kLineEnd;
    LocalPrint(kit, notice, kNoticeAttr);
    if (!detail.empty()) LocalPrint(kit, Text(detail) + Text(kLineEnd), kNoticeAttr);
    if (!logged) {
      LocalPrint(kit, Text("ZORVO.Err could not be written; failure ") +
                          NumberText(number) + Text(kLineEnd),
                 kNoticeAttr);
    }
    kit.BeforeBlock();
    kit.clock().Sleep(std::chrono::seconds(3));
    ExitToBBS(kit);
  } catch (const SessionEnded&) {
    throw;
  } catch (...) {
    // A failure while the trap itself runs (the link gone while the exit
    // shuts it down, say) must not come back here: the session just ends.
    throw SessionEnded{};
  }
}

void WaitOutLock(Kit& kit) {
  for (auto waited = std::chrono::milliseconds(0); waited < kLockRetryPause;
       waited += kLockWaitSlice) {
    kit.PollSysopKeys();   // sysop keys and the carrier
    kit.RefreshStatus(0);  // the time limit
    kit.BeforeBlock();
    kit.clock().Sleep(kLockWaitSlice);
  }
}

}  // namespace zm
