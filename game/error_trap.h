// The error trap: every run-time failure of the game and of the door-kit
// operations it calls ends here. A file locked by another node (failure 70)
// is waited out and only the failing step is repeated (RetryLocked); every
// other failure is appended to the error log ZORVO.Err, announced on the
// local console, and ends the session through ExitToBBS.
#pragma once

#include <chrono>
#include <exception>
#include <string_view>

#include "door/session/kit.h"
#include "platform/files.h"

namespace zm {

inline constexpr int kLockedFailure = 70;
inline constexpr std::string_view kErrorLogName = "ZORVO.Err";
// Between two lock attempts.
inline constexpr std::chrono::milliseconds kLockRetryPause{2000};

// The type text the error log gives for a failure number ("File Not
// Found" for 53, "Unexplained" for a number outside the table).
std::string_view FailureTypeText(int number);

// The failure number for whatever the program threw. The mapping of the
// program's own failures (the one place it is made):
//   Failure                       its own number
//   std::system_error, generic or system category
//                                 the errno mapping of FailureForErrno
//   any other std::system_error   57 Device I/O (stream failures)
//   std::bad_alloc                7  Out of Memory
//   std::overflow_error, std::underflow_error, std::range_error
//                                 6  OverFlow
//   std::domain_error             11 Division by Zero (the arithmetic
//                                    failure of a value outside the domain)
//   std::out_of_range             9  Subscript Out of Range
//   std::length_error             14 Out of String Space
//   any other std::logic_error    5  Illegal Function Call
//   anything else                 51 (logged as "Unexplained")
int FailureNumberOf(std::exception_ptr failure);

// What a Failure says about itself (the file and why), for the sysop's
// console; empty for other throws and for a Failure without a text.
Text FailureDetail(std::exception_ptr failure);

// The seven CR LF lines one failure appends to the error log.
Text ErrorLogEntry(int number, std::string_view date, std::string_view time,
                   std::string_view phase, std::string_view user_name);
// Appends the entry to the error log (created when missing). False when the
// log cannot be written: a link out of the door directory, a FIFO or a
// device is refused, and an entry that cannot be written whole is taken
// back out (a log this call created is removed), so the log never holds a
// torn entry or is left behind empty.
bool AppendErrorLog(const files::Directory& dir, std::string_view entry,
                    std::string_view path = kErrorLogName);

// The end of a session by failure: the log entry, the notice on the local
// console only (light green on black), then `detail` (what failed, when
// known) on a line of its own, 3 seconds, ExitToBBS. When the log cannot
// be written the notice is still shown, followed by a local line saying
// so. Never returns: leaves by SessionEnded.
[[noreturn]] void TrapFailure(Kit& kit, int number, std::string_view phase,
                              std::string_view detail = {});

// One wait between two lock attempts: 2 seconds in short slices, each slice
// running the kit's supervision (sysop keys and carrier, time limit), so a
// caller who hangs up or runs out of time while the door waits for a lock
// still ends the session.
void WaitOutLock(Kit& kit);

// Runs `step`; while it fails with failure 70 (the file is locked by
// another node) waits 2 seconds and runs it again, for as long as the lock
// lasts. Nothing is logged or shown. Any other failure goes on to the trap.
template <class F>
decltype(auto) RetryLocked(Kit& kit, F&& step) {
  for (;;) {
    try {
      return step();
    } catch (const Failure& failure) {
      if (failure.number() != kLockedFailure) throw;
    }
    WaitOutLock(kit);
  }
}

}  // namespace zm
