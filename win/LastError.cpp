#include "LastError.h"

#include <windows.h>

#include "WideUtf8.h"

namespace win {

std::runtime_error LastError::Make(const std::string& what) { return Make(what, GetLastError()); }

std::runtime_error LastError::Make(const std::string& what, unsigned long code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring description(text != nullptr ? text : L"", n);
    LocalFree(text);
    // The system's texts end with a line break.
    while (!description.empty() && (description.back() == L'\n' || description.back() == L'\r' ||
                                    description.back() == L' ')) {
        description.pop_back();
    }
    std::string message = what + ": ";
    if (!description.empty()) message += WideUtf8::FromWide(description) + " ";
    return std::runtime_error(message + "(" + std::to_string(code) + ")");
}

}  // namespace win
