#pragma once
// ASCII case folding, blank trimming and NUL termination of byte text. Only the ASCII letters A-Z
// and a-z fold and only the padding bytes a caller names are trimmed; every other byte, those of
// cp932 characters among them, is left as it is.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace db {

// The bytes a trim takes for padding. Callers differ, and each keeps its own set.
enum class Padding {
    Blanks,         // ' ' only: text given by a person or a program (literals, values)
    BlanksAndNuls,  // ' ' and NUL: the bytes of a record's field, as dBASE programs pad them
};

class AsciiText {
  public:
    // c with A-Z folded to a-z (toLower) or a-z to A-Z (toUpper); any other byte unchanged.
    static constexpr char toLower(char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    static constexpr char toUpper(char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    // text with every byte passed through toUpper.
    static std::string toUpper(std::string_view text);

    // Whether a and b have the same length and the same bytes once ASCII letters are
    // folded. Byte by byte: a cp932 trail byte in the letter range (the second byte of
    // 0x83 0x41 "ア" and of 0x83 0x61 "ャ") folds like the letter it equals.
    static bool equalsIgnoreCase(std::string_view a, std::string_view b);

    // text without the padding bytes at its end (trimRight) or at both ends (trim). An
    // empty or all-padding text gives an empty view. The views point into text.
    // Defined here: the scans trim a field of every record.
    static BytesView trimRight(BytesView text, Padding padding) {
        std::size_t n = text.size();
        // Wide text fields are mostly blank padding: skipped eight blanks at a time.
        constexpr std::uint64_t kBlanks = 0x2020202020202020ull;
        for (std::uint64_t word; n >= 8; n -= 8) {
            std::memcpy(&word, text.data() + n - 8, 8);
            if (word != kBlanks) break;
        }
        while (n > 0 && isPadding(text[n - 1], padding)) --n;
        return text.substr(0, n);
    }
    static BytesView trim(BytesView text, Padding padding) {
        std::size_t first = 0;
        while (first < text.size() && isPadding(text[first], padding)) ++first;
        return trimRight(text.substr(first), padding);
    }
    // The bytes of text before its first NUL (all of text when it has none): a name or
    // expression stored NUL-terminated in a fixed-size place.
    static std::string untilNul(BytesView text) {
        return std::string(text.substr(0, text.find('\0')));
    }
    // Whether text holds nothing but padding (or nothing at all).
    static bool isBlank(BytesView text, Padding padding) {
        return trimRight(text, padding).empty();
    }

  private:
    static constexpr bool isPadding(char c, Padding padding) {
        return c == ' ' || (c == '\0' && padding == Padding::BlanksAndNuls);
    }
};

}  // namespace db
