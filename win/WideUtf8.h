#pragma once
// Messages between the logic (UTF-8) and the Win32 calls (UTF-16).

#include <string>
#include <string_view>

namespace win {

class WideUtf8 {
  public:
    // The UTF-16 form of UTF-8 text. Bytes that are not valid UTF-8 become U+FFFD each, so a
    // damaged message is still shown rather than lost. Never throws but for memory.
    static std::wstring ToWide(std::string_view utf8);

    // The UTF-8 form of UTF-16 text; a lone surrogate becomes U+FFFD.
    static std::string FromWide(std::wstring_view wide);
};

}  // namespace win
