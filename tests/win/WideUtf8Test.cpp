// Messages from the logic (UTF-8) as the Win32 calls take them (UTF-16), and back.

#include <gtest/gtest.h>

#include <string>

#include "WideUtf8.h"

namespace {

using win::WideUtf8;

TEST(WideUtf8Test, MessagesConvertBothWays) {
    const std::string utf8 = "3件の除籍を行いました 😀 é";
    const std::wstring wide = L"3件の除籍を行いました \U0001F600 \u00E9";
    EXPECT_EQ(WideUtf8::ToWide(utf8), wide);
    EXPECT_EQ(WideUtf8::FromWide(wide), utf8);
    EXPECT_EQ(WideUtf8::ToWide(""), L"");
    EXPECT_EQ(WideUtf8::FromWide(L""), "");
}

TEST(WideUtf8Test, DamagedTextIsShownWithReplacementCharacters) {
    // A message is never lost to a bad byte: each becomes U+FFFD, the rest stays.
    EXPECT_EQ(WideUtf8::ToWide("A\xFF"
                               "B"),
              L"A\uFFFDB");
    EXPECT_EQ(WideUtf8::ToWide("\xE9\x99"
                               "X"),
              L"\uFFFDX");
    EXPECT_EQ(WideUtf8::FromWide(std::wstring(L"A") + wchar_t(0xD800) + L"B"),
              "A\xEF\xBF\xBD"
              "B");
}

}  // namespace
