/*
 * Turns an errno value, a Win32 code or a std::error_code into the text that ends an error
 * message. The of() call picks one of the two number tables by the code's category, and both
 * tables draw on one set of Japanese constants. A code outside its table falls through to text
 * from the system, which on Windows is fetched as UTF-16, converted to UTF-8 and trimmed. Nothing
 * is kept between calls.
 */
#include "OsErrorText.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace db {
namespace {

// The Japanese reasons, one per kind of failure, shared by both systems' codes.
constexpr const char* kNotFound = "ファイルまたはフォルダが見つかりません";
constexpr const char* kDenied = "アクセスが拒否されました";
constexpr const char* kDiskFull = "ディスクの空き容量が足りません";
constexpr const char* kInUse = "他のプログラムが使用中です";
constexpr const char* kReadOnly = "読み取り専用のディスクです";
constexpr const char* kBadName = "ファイル名またはフォルダ名が正しくありません";

// Win32 error codes (winerror.h) as numbers, so that the table compiles everywhere.
constexpr unsigned long kErrorFileNotFound = 2;
constexpr unsigned long kErrorPathNotFound = 3;
constexpr unsigned long kErrorAccessDenied = 5;
constexpr unsigned long kErrorWriteProtect = 19;
constexpr unsigned long kErrorSharingViolation = 32;
constexpr unsigned long kErrorLockViolation = 33;
constexpr unsigned long kErrorHandleDiskFull = 39;
constexpr unsigned long kErrorDiskFull = 112;
constexpr unsigned long kErrorInvalidName = 123;

#ifdef _WIN32
// On Windows the build stops here if a number above differs from the SDK's own constant, so a
// mistyped code cannot map to the wrong reason.
static_assert(kErrorFileNotFound == ERROR_FILE_NOT_FOUND &&
              kErrorPathNotFound == ERROR_PATH_NOT_FOUND &&
              kErrorAccessDenied == ERROR_ACCESS_DENIED &&
              kErrorWriteProtect == ERROR_WRITE_PROTECT &&
              kErrorSharingViolation == ERROR_SHARING_VIOLATION &&
              kErrorLockViolation == ERROR_LOCK_VIOLATION &&
              kErrorHandleDiskFull == ERROR_HANDLE_DISK_FULL && kErrorDiskFull == ERROR_DISK_FULL &&
              kErrorInvalidName == ERROR_INVALID_NAME);

// The system's message for err in the user's language, as UTF-8; empty when the system
// has none or it cannot be converted whole.
std::string systemMessage(DWORD err) {
    wchar_t* buf = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address in
    // buf, hence the cast of &buf; the buffer must go back through LocalFree.
    // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 as they are, since no arguments
    // are passed for them.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, err, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
    std::string out;
    if (n > 0 && buf != nullptr) {
        // WC_ERR_INVALID_CHARS: a text that is not whole UTF-16 fails rather than
        // coming out with replacement characters.
        const int len = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buf, static_cast<int>(n),
                                            nullptr, 0, nullptr, nullptr);
        if (len > 0) {
            out.resize(static_cast<std::size_t>(len));
            // The first call only measured. n excludes the terminating null, so neither call
            // counts or writes one and out ends up exactly len bytes long.
            WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, buf, static_cast<int>(n), out.data(),
                                len, nullptr, nullptr);
        }
    }
    if (buf != nullptr) LocalFree(buf);
    return out;
}

// text without its trailing line end, blanks and closing full stop ("." or "。"), which
// would sit oddly inside a longer message.
std::string trimmed(std::string text) {
    // Three bytes in UTF-8, so it is compared and removed as a whole; popping single bytes could
    // cut another character in half.
    static const std::string kIdeographicFullStop = "。";
    // Each pass removes one ending and looks again, so mixed endings come off in whatever order
    // they stand: "Access is denied.\r\n" loses \n, \r and then the full stop. A text made only of
    // such endings becomes empty.
    for (;;) {
        if (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' ||
                              text.back() == '.')) {
            text.pop_back();
        } else if (text.size() >= kIdeographicFullStop.size() &&
                   text.compare(text.size() - kIdeographicFullStop.size(),
                                kIdeographicFullStop.size(), kIdeographicFullStop) == 0) {
            text.resize(text.size() - kIdeographicFullStop.size());
        } else {
            return text;
        }
    }
}
#endif

}  // namespace

std::string OsErrorText::ofErrno(int err) {
    switch (err) {
        case ENOENT:
        // ENOTDIR means that a part of the path is a file where a folder is needed, so for the
        // user the path does not exist.
        case ENOTDIR:
            return kNotFound;
        case EACCES:
        case EPERM:
            return kDenied;
        case ENOSPC:
#ifdef EDQUOT
        // Not every system defines this code, hence the guard. A used-up quota reads as a full
        // disk, because the user can write no more in either case.
        case EDQUOT:
#endif
            return kDiskFull;
        case EBUSY:
#ifdef ETXTBSY
        case ETXTBSY:
#endif
            return kInUse;
#ifdef EROFS
        case EROFS:
            return kReadOnly;
#endif
        default:
            return std::generic_category().message(err);
    }
}

std::string OsErrorText::ofWindowsError(unsigned long err) {
    switch (err) {
        case kErrorFileNotFound:
        case kErrorPathNotFound:
            return kNotFound;
        case kErrorAccessDenied:
            return kDenied;
        case kErrorDiskFull:
        case kErrorHandleDiskFull:
            return kDiskFull;
        case kErrorSharingViolation:
        case kErrorLockViolation:
            return kInUse;
        case kErrorWriteProtect:
            return kReadOnly;
        case kErrorInvalidName:
            return kBadName;
        default:
            break;
    }
    std::string text;
#ifdef _WIN32
    text = trimmed(systemMessage(static_cast<DWORD>(err)));
#endif
    // Reached with an empty text when the system has no message, its conversion failed or trimming
    // left nothing. The number is then shown, so the reason is never blank.
    if (text.empty()) text = "エラー " + std::to_string(err);
    return text;
}

std::string OsErrorText::of(const std::error_code& ec) {
    // The same number means different things in different categories: 5 is access denied as a
    // Win32 code but an I/O error as a Linux errno. The category must therefore be checked before
    // the value is looked up.
    if (ec.category() == std::generic_category()) return ofErrno(ec.value());
    if (ec.category() == std::system_category()) {
#ifdef _WIN32
        return ofWindowsError(static_cast<unsigned long>(ec.value()));
#else
        return ofErrno(ec.value());
#endif
    }
    return ec.message();
}

}  // namespace db
