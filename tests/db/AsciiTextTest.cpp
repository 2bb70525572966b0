// ASCII case folding and trimming: only A-Z and a-z fold (never their neighbours, never
// a byte of 0x80 and above, which a locale-dependent fold would touch), and each padding
// set trims exactly its own bytes, also across the eight-byte steps of the blank skip.

#include <gtest/gtest.h>

#include <string>

#include "AsciiText.h"

using db::AsciiText;
using db::Padding;

TEST(AsciiText, FoldsOnlyAsciiLetters) {
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {"MS_BOOKID", "ms_bookid", true},
        {"Tellarin", "TELLARIN", true},
        {"AZ", "az", true},
        {"@[", "`{", false},      // the bytes next to A-Z and a-z
        {"\xC1", "\xE1", false},  // Latin-1 A and a with acute: not ASCII
        {"\x90\x7D", "\x90\x7D", true},
        {"\x83\x41", "\x83\x61", true},  // byte by byte: trail bytes fold like letters
        {"ab", "abc", false},
        {"", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a + " / " + c.b);
        EXPECT_EQ(AsciiText::equalsIgnoreCase(c.a, c.b), c.equal);
        EXPECT_EQ(AsciiText::equalsIgnoreCase(c.b, c.a), c.equal);
    }
    EXPECT_EQ(AsciiText::toUpper("path@[`{z\xE1\x90\x7D"), "PATH@[`{Z\xE1\x90\x7D");
    EXPECT_EQ(AsciiText::toLower('Q'), 'q');
    EXPECT_EQ(AsciiText::toLower('\xD1'), '\xD1');
}

TEST(AsciiText, TrimsOnlyTheNamedPadding) {
    const std::string blanks8(8, ' ');
    struct Case {
        const char* name;
        std::string text;
        Padding padding;
        std::string right, both;  // trimRight and trim
    };
    const Case cases[] = {
        {"empty", "", Padding::Blanks, "", ""},
        {"all blanks", "   ", Padding::Blanks, "", ""},
        {"all blanks, long", blanks8 + blanks8 + " ", Padding::BlanksAndNuls, "", ""},
        {"NULs are not blanks", std::string("\0\0", 2), Padding::Blanks, std::string("\0\0", 2),
         std::string("\0\0", 2)},
        {"all NULs", std::string("\0\0", 2), Padding::BlanksAndNuls, "", ""},
        {"inner padding stays", std::string(" a b \0 ", 7), Padding::Blanks,
         std::string(" a b \0", 6), std::string("a b \0", 5)},
        {"inner padding stays, NULs too", std::string("\0 a b \0 ", 8), Padding::BlanksAndNuls,
         std::string("\0 a b", 5), "a b"},
        {"tabs and line ends are text", "\ta\r\n", Padding::BlanksAndNuls, "\ta\r\n", "\ta\r\n"},
        {"a NUL among whole words of blanks", "ab" + std::string("   \0    ", 8) + blanks8,
         Padding::Blanks, std::string("ab   \0", 6), std::string("ab   \0", 6)},
        {"the same, NULs trimmed", "ab" + std::string("   \0    ", 8) + blanks8,
         Padding::BlanksAndNuls, "ab", "ab"},
        {"text ending a word", blanks8 + "x" + blanks8 + blanks8, Padding::Blanks, blanks8 + "x",
         "x"},
        {"cp932 text", "\x90\x7D\x8F\x91  ", Padding::BlanksAndNuls, "\x90\x7D\x8F\x91",
         "\x90\x7D\x8F\x91"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AsciiText::trimRight(c.text, c.padding), c.right);
        EXPECT_EQ(AsciiText::trim(c.text, c.padding), c.both);
        EXPECT_EQ(AsciiText::isBlank(c.text, c.padding), c.both.empty());
    }
}
