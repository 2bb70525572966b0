#pragma once
// The rules both windows follow when typed text becomes cp932 bytes.

#include <cstddef>
#include <stdexcept>

namespace window {

class AnsiText {
  public:
    // The code point cp932 holds for c. Japanese input methods on Linux produce the JIS code
    // points for a few characters (U+301C, U+2016, U+2212, U+2014, U+00A2, U+00A3, U+00AC)
    // where cp932 only has their Microsoft forms; those are mapped, everything else is c.
    static char32_t ToCp932Form(char32_t c);

    // The error for a character that has no cp932 form: its message (UTF-8) names the
    // character and its code point, as 文字「X」(U+XXXX)は Shift-JIS (cp932) で表せません.
    static std::runtime_error Unrepresentable(char32_t c);

    // The bytes of the cp932 character that starts with the byte first: 2 for a lead byte,
    // otherwise 1 (db::Cp932's rule, for the windows that walk cp932 text to show it).
    static std::size_t CharacterLength(unsigned char first);
};

}  // namespace window
