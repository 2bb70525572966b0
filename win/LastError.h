#pragma once
// Errors of failed Win32 calls as the exceptions the window's layers pass on.

#include <stdexcept>
#include <string>

namespace win {

class LastError {
  public:
    // The error for a call that failed with the thread's last error code (GetLastError(),
    // read first): what (UTF-8) followed by the system's reason, as "<what>: <reason>"
    // (db::OsErrorText's words, Japanese for the common failures).
    static std::runtime_error Make(const std::string& what);
};

}  // namespace win
