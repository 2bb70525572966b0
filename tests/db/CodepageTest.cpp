#include <gtest/gtest.h>

#include <string>

#include "Codepage.h"

namespace {

struct Case {
    const char* name;
    std::string bytes;
    std::string codepage;
    std::string utf8;
};

class CodepageTest : public testing::TestWithParam<Case> {};

TEST_P(CodepageTest, DecodesByteForByte) {
    const Case& c = GetParam();
    EXPECT_EQ(db::toUtf8(c.bytes, c.codepage), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CodepageTest,
    testing::Values(
        Case{"Kanji", "\x93\x8C\x8B\x9E", "cp932", "東京"},
        Case{"HalfWidthKana", "\xB6\xC0\xB6\xC5", "cp932", "ｶﾀｶﾅ"},
        Case{"BackslashIsBackslash",
             "A\x5C"
             "B",
             "cp932", "A\\B"},
        Case{"TrailByte5CInsideKanji", "\x95\x5C", "cp932", "表"},
        Case{"NecCircledDigit", "\x87\x40", "cp932", "①"},
        Case{"IbmExtension", "\xFB\xFC", "cp932", "髙"},
        Case{"NecSelectedIbm", "\xED\x40", "cp932", "纊"},
        Case{"WaveDashAsFullwidthTilde", "\x81\x60", "cp932", "～"},
        Case{"InvalidTrailEscapedThenGoesOn",
             "\x81\x20"
             "A",
             "cp932", "\\x81 A"},
        Case{"UnassignedSingleBytes", "\x80\xA0\xFD\xFE\xFF", "cp932", "\\x80\\xA0\\xFD\\xFE\\xFF"},
        Case{"LeadByteCutAtEnd", "AB\x93", "cp932", "AB\\x93"},
        Case{"EmbeddedNulKept", std::string("A\0B", 3), "cp932", std::string("A\0B", 3)},
        Case{"Empty", "", "cp932", ""}, Case{"Cp1252", "caf\xE9 \x80", "cp1252", "café €"},
        Case{"Cp1252Unassigned", "\x81", "cp1252", "\\x81"},
        Case{"Cp437", "\x82\xB0", "cp437", "é░"}, Case{"Cp866", "\x8F\xE0\xA8", "cp866", "При"},
        Case{"UnknownCodepageKeepsAsciiEscapesRest", "ok\xE9", "cp99999", "ok\\xE9"},
        Case{"NotACodepageName", "ok\xE9", "latin-1", "ok\\xE9"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(DisplayBytesTest, DecodesAsCp932) {
    EXPECT_EQ(db::displayBytes("ID\x87\x40\x95\x5C"), "ID①表");
    EXPECT_EQ(db::displayBytes("\xFC"), "\\xFC");
}

TEST(DisplayBytesTest, EscapesThroughoutLongText) {
    std::string bytes, expected;
    for (int i = 0; i < 5000; ++i) {
        bytes += "\x93\x8C\x81\x20";  // a kanji, then a lead byte with an invalid trail
        expected += "東\\x81 ";
    }
    EXPECT_EQ(db::displayBytes(bytes), expected);
}

}  // namespace
