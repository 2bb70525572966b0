#pragma once
// The one place where byte strings in the ANSI code page (cp932) meet QString. The table is
// ICU's cp932 ("Shift_JIS") where Qt has ICU, Windows' own code page 932 on Windows.

#include <string>

#include <QString>

namespace ui {

class AnsiCodec {
  public:
    // Decodes cp932 bytes for display. Bytes that do not form a cp932 character (including a
    // lead byte cut off at the end) are shown as U+FFFD; the bytes themselves stay untouched
    // wherever they are kept. Never throws.
    static QString Decode(const std::string& bytes);

    // Encodes text into cp932 bytes. The JIS-style code points that Japanese input methods on
    // Linux produce (U+301C, U+2016, U+2212, U+2014, U+00A2, U+00A3, U+00AC) are taken as their
    // cp932 counterparts first. Throws std::runtime_error (UTF-8 message naming the character
    // and its code point) when a character has no cp932 form; nothing is substituted.
    static std::string Encode(const QString& text);

    // The cp932 bytes of one character given as a code point, after the same mapping as
    // Encode; empty when the character has no cp932 form. Never throws.
    static std::string EncodeCodePoint(char32_t codePoint);
};

}  // namespace ui
