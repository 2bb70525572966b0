/*
 * Captures the thread's last error code before any string work can overwrite it.
 */
#include "LastError.h"

#include <windows.h>

#include "OsErrorText.h"

namespace win {

std::runtime_error LastError::Make(const std::string& what) {
    const DWORD code = GetLastError();
    return std::runtime_error(what + ": " + db::OsErrorText::ofWindowsError(code));
}

}  // namespace win
