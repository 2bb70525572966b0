// The rules both windows follow when typed text becomes cp932 bytes.

#include <gtest/gtest.h>

#include <string>

#include "AnsiText.h"

namespace windowtest {
namespace {

TEST(AnsiTextTest, JisFormsBecomeTheirCp932FormsAndNothingElseChanges) {
    struct Case {
        char32_t typed;
        char32_t held;
    };
    const Case cases[] = {
        {U'\u301C', U'\uFF5E'},  // WAVE DASH
        {U'\u2016', U'\u2225'},  // DOUBLE VERTICAL LINE
        {U'\u2212', U'\uFF0D'},  // MINUS SIGN
        {U'\u2014', U'\u2015'},  // EM DASH
        {U'\u00A2', U'\uFFE0'},  // CENT SIGN
        {U'\u00A3', U'\uFFE1'},  // POUND SIGN
        {U'\u00AC', U'\uFFE2'},  // NOT SIGN
        // Already cp932's forms, and everything else, stay.
        {U'\uFF5E', U'\uFF5E'},
        {U'\u2015', U'\u2015'},
        {U'-', U'-'},
        {U'~', U'~'},
        {U'\\', U'\\'},
        {U'\u00A5', U'\u00A5'},
        {U'\u3042', U'\u3042'},
        {U'\U0001F600', U'\U0001F600'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window::AnsiText::ToCp932Form(c.typed), c.held)
            << "U+" << std::hex << static_cast<unsigned>(c.typed);
    }
}

TEST(AnsiTextTest, TheErrorNamesTheCharacterAndItsCodePoint) {
    struct Case {
        char32_t c;
        std::string message;
    };
    const Case cases[] = {
        {U'\U0001F600', "文字「😀」(U+1F600)は Shift-JIS (cp932) で表せません"},
        {U'\uD55C', "文字「한」(U+D55C)は Shift-JIS (cp932) で表せません"},
        {U'\u00A5', "文字「¥」(U+00A5)は Shift-JIS (cp932) で表せません"},
        {U'\U00020BB7', "文字「𠮷」(U+20BB7)は Shift-JIS (cp932) で表せません"},
        {U'\u0080', "文字「\u0080」(U+0080)は Shift-JIS (cp932) で表せません"},
        {U'\uFFFD', "文字「\uFFFD」(U+FFFD)は Shift-JIS (cp932) で表せません"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window::AnsiText::Unrepresentable(c.c).what(), c.message);
    }
}

}  // namespace
}  // namespace windowtest
