#include "WideAnsi.h"

#include <windows.h>

#include "AnsiText.h"

namespace win {

namespace {

constexpr UINT kCp932 = 932;

// The UTF-16 form of one code point.
std::wstring Utf16(char32_t c) {
    if (c < 0x10000) return std::wstring(1, static_cast<wchar_t>(c));
    const char32_t v = c - 0x10000;
    return {static_cast<wchar_t>(0xD800 + (v >> 10)), static_cast<wchar_t>(0xDC00 + (v & 0x3FF))};
}

// The cp932 bytes of one code point, or false when there are none. The system says so with
// its used-default flag; WC_NO_BEST_FIT_CHARS keeps it from offering a look-alike instead.
bool EncodeOne(char32_t c, std::string& out) {
    if (c >= 0xD800 && c <= 0xDFFF) return false;
    const std::wstring wide = Utf16(c);
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(kCp932, WC_NO_BEST_FIT_CHARS, wide.data(),
                                      static_cast<int>(wide.size()), bytes, sizeof bytes, nullptr,
                                      &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.append(bytes, static_cast<std::size_t>(n));
    return true;
}

// Decodes bytes that are exactly one character; false when they are not a valid one.
bool DecodeOne(const char* bytes, int length, std::wstring& out) {
    wchar_t wide[4];
    const int n = MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, bytes, length, wide, 4);
    if (n <= 0) return false;
    out.append(wide, static_cast<std::size_t>(n));
    return true;
}

}  // namespace

std::string WideAnsi::ToCp932(std::wstring_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = static_cast<char16_t>(text[i]);
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
            const char32_t low = static_cast<char16_t>(text[i + 1]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                ++i;
            }
        }
        if (!EncodeOne(window::AnsiText::ToCp932Form(c), out)) {
            throw window::AnsiText::Unrepresentable(c);
        }
    }
    return out;
}

std::wstring WideAnsi::FromCp932(std::string_view bytes) {
    std::wstring out;
    if (bytes.empty()) return out;
    // The whole text at once when it is valid, which it nearly always is.
    const int length = static_cast<int>(bytes.size());
    const int needed =
        MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, bytes.data(), length, nullptr, 0);
    if (needed > 0) {
        out.resize(static_cast<std::size_t>(needed));
        MultiByteToWideChar(kCp932, MB_ERR_INVALID_CHARS, bytes.data(), length, out.data(), needed);
        return out;
    }
    // Otherwise one character at a time, so that only the bad bytes are replaced.
    for (std::size_t i = 0; i < bytes.size();) {
        const bool lead = IsDBCSLeadByteEx(kCp932, static_cast<BYTE>(bytes[i])) != FALSE;
        if (lead && i + 1 < bytes.size() && DecodeOne(bytes.data() + i, 2, out)) {
            i += 2;
        } else if (!lead && DecodeOne(bytes.data() + i, 1, out)) {
            i += 1;
        } else {
            out += L'\uFFFD';
            i += 1;
        }
    }
    return out;
}

}  // namespace win
