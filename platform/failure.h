// The one road of run-time failures: the Failure exception with its
// failure number, the errno table, and the one mapping from any exception
// to a failure number.
#pragma once

#include <exception>
#include <stdexcept>
#include <string>

namespace zm {

// A run-time failure with its failure number (53 File Not Found, 61 Disk
// Full, 70 permission denied / locked, ...). Reaches the error trap.
class Failure : public std::runtime_error {
 public:
  explicit Failure(int number, const std::string& what = "")
      : std::runtime_error(what.empty() ? "failure " + std::to_string(number)
                                        : what),
        number_(number) {}
  int number() const { return number_; }

 private:
  int number_;
};

// The failure number for an errno value (ENOENT 53, ENOSPC 61, EMFILE 67,
// EIO 57, ENOTDIR 76, EAGAIN 70, EACCES 75, ...). Only a lock conflict
// (EAGAIN) is 70, the failure that is waited out: a permission the file
// system refuses does not go away by waiting.
int FailureForErrno(int err);

// A Failure for errno `err`: its number from FailureForErrno, its text
// "<what>: <strerror>".
[[noreturn]] void ThrowErrno(const std::string& what, int err);

// The failure number of a caught exception: a Failure's own number; a
// system_error of the errno categories through FailureForErrno, of another
// category `other_system_error`; out of memory 7; overflow, underflow and
// range errors 6; domain 11; out of range 9; length 14; other logic errors
// 5; anything else `unexplained`.
int FailureNumberOf(std::exception_ptr failure, int other_system_error, int unexplained);

}  // namespace zm
