// The error box's "." rule.

#include <gtest/gtest.h>

#include <string>

#include "ErrorText.h"

namespace windowtest {
namespace {

TEST(ErrorTextTest, APeriodIsAddedUnlessTheLastCharacterIsAtMostAPeriod) {
    struct Case {
        const char* name;
        std::string message;
        std::string shown;
    };
    const Case cases[] = {
        {"empty", "", ""},
        {"period", "Done.", "Done."},
        {"only a period", ".", "."},
        {"Japanese", "原簿が閉じています", "原簿が閉じています."},
        {"letter", "Disk full", "Disk full."},
        {"digit", "error 5", "error 5."},
        {"blank", "abc ", "abc "},
        {"closing parenthesis", "(x)", "(x)"},
        {"comma", "a,", "a,"},
        {"hyphen", "a-", "a-"},
        {"tab", "a\t", "a\t"},
        {"line break", "a\n", "a\n"},
        {"slash, 0x2F", "a/", "a/."},
        {"half-width kana is single-byte above 0x2E", "ｱ", "ｱ."},
        {"full-width period is double-byte", "終わり．", "終わり．."},
        {"Japanese full stop", "です。", "です。."},
        {"two-byte UTF-8 character", "x¢", "x¢."},
        {"four-byte UTF-8 character, no cp932 form", "x😀", "x😀."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(window::ErrorText::ForErrorBox(c.message), c.shown) << c.name;
    }
}

}  // namespace
}  // namespace windowtest
