#pragma once
// The operating system's reason for a failed call, as UTF-8 text for the end of a
// Japanese message ("ファイル X を開けません: <reason>"). The reasons users meet most
// (not found, no permission, disk full, in use, read-only) are given in Japanese, the
// same words on Linux and Windows; any other keeps the system's own text.

#include <string>
#include <system_error>

namespace db {

class OsErrorText {
  public:
    // The reason for the errno value err: Japanese for the common ones, otherwise the
    // C library's text (std::strerror in the process's locale).
    static std::string ofErrno(int err);

    // The reason for the Win32 error code err (GetLastError): Japanese for the common
    // ones, otherwise the system's message in the user's language (FormatMessageW, as
    // UTF-8, its line end and closing full stop removed). The Japanese table is the same
    // on every system; only Windows has the system's messages, elsewhere the others read
    // "エラー <code>".
    static std::string ofWindowsError(unsigned long err);

    // The reason for ec, by its category: generic_category holds errno values, and so
    // does system_category except on Windows, where it holds Win32 codes. Any other
    // category gives ec.message().
    static std::string of(const std::error_code& ec);
};

}  // namespace db
