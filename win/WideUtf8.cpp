/*
 * Converts text both ways with paired system calls: the first measures, the second fills a string
 * of exactly that size.
 */
#include "WideUtf8.h"

#include <windows.h>

namespace win {

std::wstring WideUtf8::ToWide(std::string_view utf8) {
    std::wstring out;
    // The system call treats a zero length as an error, so empty text returns early.
    if (utf8.empty()) return out;
    // Without MB_ERR_INVALID_CHARS the system puts U+FFFD for each invalid byte.
    const int length = static_cast<int>(utf8.size());
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    // With an explicit length, n counts no NUL: the three bytes of "あ" give n = 1.
    out.resize(static_cast<std::size_t>(n));
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, out.data(), n);
    return out;
}

std::string WideUtf8::FromWide(std::wstring_view wide) {
    std::string out;
    if (wide.empty()) return out;
    const int length = static_cast<int>(wide.size());
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n));
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace win
