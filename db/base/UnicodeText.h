#pragma once
// Unicode text files as Windows programs write them: UTF-8 and UTF-16 (little- and
// big-endian), told apart by the byte-order mark at their start, decoded strictly into code
// points. For the files an operator edits by hand or exports (list files, the alias file);
// table text is never Unicode.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace db {

class UnicodeText {
  public:
    enum class Form { Utf8, Utf16Le, Utf16Be };

    // Code points decoded from bytes, and whether every byte was part of one.
    struct Decoded {
        std::u32string text;  // the code points up to the first byte that is no character
        bool complete = true;
    };

    // The form the byte-order mark at the start of bytes announces: EF BB BF (UTF-8), FF FE
    // (UTF-16 LE), FE FF (UTF-16 BE); nullopt when bytes start with none of them.
    static std::optional<Form> markedForm(std::string_view bytes);

    // The length in bytes of form's byte-order mark (3 or 2).
    static std::size_t markLength(Form form);

    // Decodes bytes written in form (without their byte-order mark) into code points,
    // stopping at the first bytes that are no character: in UTF-8 an invalid, overlong or
    // cut-off sequence or an encoded surrogate, in UTF-16 a surrogate without its partner or
    // a byte left over at the end. U+0000 is a code point like any other.
    static Decoded decode(std::string_view bytes, Form form);

    // Whether bytes are valid UTF-8 throughout (an empty text is).
    static bool isUtf8(std::string_view bytes);

    // Appends the UTF-8 form of c to out; U+FFFD for a surrogate or a value past U+10FFFF.
    static void appendUtf8(std::string& out, char32_t c);

    // The UTF-8 form of text (appendUtf8 for each code point).
    static std::string toUtf8(std::u32string_view text);
};

}  // namespace db
