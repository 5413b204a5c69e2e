#include "platform/failure.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <system_error>

namespace zm {

// errno to failure number. The numbers are the error trap's (the failure
// type texts are its table); where errno is finer than the table, the
// nearest meaning wins.
int FailureForErrno(int err) {
  switch (err) {
    case ENOENT:        return 53;  // File Not Found
    case ENOTDIR:                   // a component is not a directory
    case ELOOP:         return 76;  // Path Not Found
    case ENOSPC:
    case EDQUOT:
    case EFBIG:         return 61;  // Disk Full
    case EMFILE:
    case ENFILE:        return 67;  // Too Many Files
    case EEXIST:        return 58;  // File Already Exists
    case ENAMETOOLONG:
    case EILSEQ:        return 64;  // Bad File Name
    case EBADF:
    case EINVAL:        return 52;  // Bad Filename or Number
    case ENXIO:
    case ENODEV:        return 68;  // Device Unavailable
    case ETIMEDOUT:     return 24;  // Device Timeout
    case ENOMEM:        return 7;   // Out of Memory
    // A lock another process holds: the one failure that is waited out.
    case EAGAIN:        return 70;
    // Refusals that waiting does not cure are logged, not retried.
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:         return 75;  // Path / File Access
    case EIO:
    default:            return 57;  // Device I/O
  }
}

void ThrowErrno(const std::string& what, int err) {
  throw Failure(FailureForErrno(err), what + ": " + std::strerror(err));
}

int FailureNumberOf(std::exception_ptr failure, int other_system_error, int unexplained) {
  try {
    std::rethrow_exception(failure);
  } catch (const Failure& f) {
    return f.number();
  } catch (const std::system_error& e) {
    const std::error_category& category = e.code().category();
    if (category == std::generic_category() || category == std::system_category()) {
      return FailureForErrno(e.code().value());
    }
    return other_system_error;
  } catch (const std::bad_alloc&) {
    return 7;
  } catch (const std::overflow_error&) {
    return 6;
  } catch (const std::underflow_error&) {
    return 6;
  } catch (const std::range_error&) {
    return 6;
  } catch (const std::domain_error&) {
    return 11;
  } catch (const std::out_of_range&) {
    return 9;
  } catch (const std::length_error&) {
    return 14;
  } catch (const std::logic_error&) {
    return 5;
  } catch (...) {
    return unexplained;
  }
}

}  // namespace zm
