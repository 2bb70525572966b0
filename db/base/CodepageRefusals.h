#pragma once
// What the Linux decoder (glibc's iconv) refuses in the code pages of dBASE language
// drivers, for the Windows decoder (MultiByteToWideChar) to refuse the same, so that a
// table's text reads alike on both systems. Windows decodes more: unassigned single bytes
// as C1 control characters (cp1252 0x81 as U+0081), cp932's 0xA0 and 0xFD-0xFF and the
// user-defined rows of cp936, cp949 and cp950 as private-use characters. Measured byte
// by byte, one- and two-byte sequences, against glibc 2.36; the tests check the table
// against iconv on Linux.

#include <cstdint>

namespace db {

class CodepageRefusals {
  public:
    // True when iconv decodes neither byte alone nor any two bytes starting with it in
    // code page `codepage` (932 for cp932): cp1252 0x81, cp932 0x80, 0xA0, 0xFD-0xFF.
    // False for code pages the table does not know.
    static bool refusesByte(unsigned codepage, unsigned char byte);

    // True when `decoded`, a character Windows decoded from one character's bytes, is one
    // iconv never gives in that code page: a C1 control (U+0080-U+009F) or a private-use
    // character (U+E000-U+F8FF), except those iconv gives too (cp932's user-defined
    // characters F040-F9FC, cp950's 0x80 and C6A1-C8FE).
    static bool refusesCharacter(unsigned codepage, char32_t decoded);

    // Whether the byte table covers code page `codepage`.
    static bool knows(unsigned codepage);
};

}  // namespace db
