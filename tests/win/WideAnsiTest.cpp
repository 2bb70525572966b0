// The entry field's text as cp932 bytes and the list's bytes as text.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "WideAnsi.h"

namespace {

using win::WideAnsi;

struct Encoding {
    const char* what;
    std::wstring text;
    std::string bytes;
};

TEST(WideAnsiTest, TextBecomesTheBytesWindowsGivesIt) {
    const Encoding cases[] = {
        {"ASCII", L"AB12-x", "AB12-x"},
        {"backslash stays 0x5C", L"A\\B",
         "A\x5C"
         "B"},
        {"kanji", L"\u9664\u7C4D", "\x8F\x9C\x90\xD0"},
        {"half-width katakana", L"\uFF71\uFF9E\uFF6F", "\xB1\xDE\xAF"},
        {"WAVE DASH as FULLWIDTH TILDE", L"\u301C", "\x81\x60"},
        {"FULLWIDTH TILDE", L"\uFF5E", "\x81\x60"},
        {"MINUS SIGN as FULLWIDTH HYPHEN-MINUS", L"\u2212", "\x81\x7C"},
        {"DOUBLE VERTICAL LINE as PARALLEL TO", L"\u2016", "\x81\x61"},
        {"EM DASH as HORIZONTAL BAR", L"\u2014", "\x81\x5C"},
        {"NOT SIGN as FULLWIDTH NOT SIGN", L"\u00AC", "\x81\xCA"},
        {"NEC row 13: circled one", L"\u2460", "\x87\x40"},
        {"NEC row 13: square metre", L"\u33A1", "\x87\x75"},
        {"IBM extension: small roman one", L"\u2170", "\xFA\x40"},
        {"IBM extension kanji", L"\u7E8A", "\xFA\x5C"},
        {"user-defined area", L"\uE000", "\xF0\x40"},
        {"mixed", L"ID\u2460\uFF71-\u9664", "ID\x87\x40\xB1-\x8F\x9C"},
        {"empty", L"", ""},
    };
    for (const Encoding& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WideAnsi::ToCp932(c.text), c.bytes);
    }
}

TEST(WideAnsiTest, ExtensionCharactersRoundTrip) {
    // Characters cp932 holds twice (NEC-selected and IBM extensions, NEC row 13) come back as
    // the same characters whichever of their byte forms is read.
    const std::wstring characters =
        L"\u2460\u2473\u2160\u2169\u2170\u2179\u3231\u2252\u2261"
        L"\u222B\u2235\u7E8A\u9ED1\uFFE2\uFFE4\uFF07\uFF02";
    for (wchar_t c : characters) {
        SCOPED_TRACE(static_cast<int>(c));
        const std::wstring text(1, c);
        EXPECT_EQ(WideAnsi::FromCp932(WideAnsi::ToCp932(text)), text);
    }
    // NEC-selected IBM extension bytes read as the IBM extension's characters.
    EXPECT_EQ(WideAnsi::FromCp932("\xED\x40"), L"\u7E8A");
    EXPECT_EQ(WideAnsi::FromCp932("\xEE\xEF"), L"\u2170");
}

struct Refusal {
    const char* what;
    std::wstring text;
    std::string message;
};

TEST(WideAnsiTest, CharacterWithoutCp932BytesIsRefusedNeverReplaced) {
    const Refusal cases[] = {
        {"e acute", L"caf\u00E9", "文字「é」(U+00E9)は Shift-JIS (cp932) で表せません"},
        {"yen sign has no best fit",
         L"\u00A5"
         L"100",
         "文字「¥」(U+00A5)は Shift-JIS (cp932) で表せません"},
        {"emoji, a surrogate pair", L"A\U0001F600",
         "文字「😀」(U+1F600)は Shift-JIS (cp932) で表せません"},
        {"the first of several", L"AB\u00E9\U0001F600",
         "文字「é」(U+00E9)は Shift-JIS (cp932) で表せません"},
        {"hiragana vu", L"\u3094", "文字「ゔ」(U+3094)は Shift-JIS (cp932) で表せません"},
        {"lone high surrogate", std::wstring(L"A") + wchar_t(0xD83D) + L"B",
         "文字「\xEF\xBF\xBD」(U+D83D)は Shift-JIS (cp932) で表せません"},
        {"lone low surrogate at the end", std::wstring(L"A") + wchar_t(0xDE00),
         "文字「\xEF\xBF\xBD」(U+DE00)は Shift-JIS (cp932) で表せません"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            const std::string bytes = WideAnsi::ToCp932(c.text);
            ADD_FAILURE() << "converted to " << testing::PrintToString(bytes);
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

struct Decoding {
    const char* what;
    std::string bytes;
    std::wstring text;
};

TEST(WideAnsiTest, BytesAreShownWithBadOnesAsReplacementCharacters) {
    const Decoding cases[] = {
        {"ASCII and backslash",
         "AB\x5C"
         "1",
         L"AB\\1"},
        {"kanji", "\x8F\x9C\x90\xD0", L"\u9664\u7C4D"},
        {"FULLWIDTH TILDE", "\x81\x60", L"\uFF5E"},
        {"half-width katakana", "\xB1\xDE", L"\uFF71\uFF9E"},
        {"lead byte at the end", "AB\x81", L"AB\uFFFD"},
        {"lead byte before a blank", "\x81 A", L"\uFFFD A"},
        {"lead byte before a control byte", "\x81\x0D", L"\uFFFD\r"},
        {"unassigned double-byte row",
         "A\x85\x40"
         "B",
         L"A\uFFFD@B"},
        {"good after bad", "\x81 \x81\x60", L"\uFFFD \uFF5E"},
        {"empty", "", L""},
    };
    for (const Decoding& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WideAnsi::FromCp932(c.bytes), c.text);
    }
}

}  // namespace
