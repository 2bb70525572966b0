#include "AnsiText.h"

#include <cstdio>
#include <string>

#include "Cp932.h"
#include "UnicodeText.h"

namespace window {

char32_t AnsiText::ToCp932Form(char32_t c) {
    switch (c) {
        case 0x301C:
            return 0xFF5E;  // WAVE DASH -> FULLWIDTH TILDE
        case 0x2016:
            return 0x2225;  // DOUBLE VERTICAL LINE -> PARALLEL TO
        case 0x2212:
            return 0xFF0D;  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
        case 0x2014:
            return 0x2015;  // EM DASH -> HORIZONTAL BAR
        case 0x00A2:
            return 0xFFE0;  // CENT SIGN -> FULLWIDTH CENT SIGN
        case 0x00A3:
            return 0xFFE1;  // POUND SIGN -> FULLWIDTH POUND SIGN
        case 0x00AC:
            return 0xFFE2;  // NOT SIGN -> FULLWIDTH NOT SIGN
        default:
            return c;
    }
}

std::runtime_error AnsiText::Unrepresentable(char32_t c) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
    std::string character;
    db::UnicodeText::appendUtf8(character, c);
    return std::runtime_error("文字「" + character + "」(U+" + hex +
                              ")は Shift-JIS (cp932) で表せません");
}

std::size_t AnsiText::CharacterLength(unsigned char first) {
    return db::Cp932::isLeadByte(first) ? 2 : 1;
}

}  // namespace window
