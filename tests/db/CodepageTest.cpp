#include <gtest/gtest.h>

#include <optional>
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
        Case{"Cp1252Unassigned", "\x81\x8D\x8F\x90\x9D", "cp1252", "\\x81\\x8D\\x8F\\x90\\x9D"},
        // The same text on Linux and Windows: what iconv refuses, Windows does not
        // decode either (it would give C1 controls and private-use characters).
        Case{"Cp932UserDefinedKept", "\xF0\x40\xF9\xFC", "cp932", "\uE000\uE757"},
        Case{"Cp936UserDefinedRow", "\xA1\x40", "cp936", "\\xA1@"},
        Case{"Cp949UserDefinedRow", "\xC9\xA1", "cp949", "\\xC9\\xA1"},
        Case{"Cp950UserDefinedRow", "\x81\x40", "cp950", "\\x81@"},
        Case{"Cp950PrivateUseKept", "\xC6\xA1\x80", "cp950", "\uF6B1\u0080"},
        Case{"Cp874Unassigned", "\xDB\x81\xA1", "cp874", "\\xDB\\x81\u0E01"},
        Case{"Cp1253Unassigned", "\xAA\xD2\xC1", "cp1253", "\\xAA\\xD2\u0391"},
        Case{"Cp1255Unassigned", "\xCA\xD9", "cp1255", "\\xCA\\xD9"},
        // iconv holds a Hebrew letter back for a combining mark that may follow: the
        // last letter, and one before a byte that does not decode, are still there.
        Case{"Cp1255LastLetterKept", "\xE0\xE1", "cp1255", "\u05D0\u05D1"},
        Case{"Cp1255LetterBeforeBadByteKept", "\xE0\x81", "cp1255", "\u05D0\\x81"},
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

// The exact conversions of the files an operator writes: a character is written only as one
// that reads back as itself, and text reads only when every byte does.
TEST(ExactCodepageTest, CodePointsBecomeCharactersThatReadBackAsThemselves) {
    struct Case {
        const char* name;
        char32_t c;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"ASCII", U'A', "A"},
        {"backslash", U'\\', "\x5C"},
        {"kanji with trail byte 0x5C", U'\u8868', "\x95\x5C"},
        {"half-width katakana", U'\uFF76', "\xB6"},
        {"NEC circled digit", U'\u2460', "\x87\x40"},
        {"IBM extension", U'\u9AD9', "\xFB\xFC"},
        {"user-defined", U'\uE000', "\xF0\x40"},
        {"FULLWIDTH TILDE", U'\uFF5E', "\x81\x60"},
        // iconv writes these as the bytes of other characters (a backslash, a tilde, ...).
        {"yen sign", U'\u00A5', std::nullopt},
        {"overline", U'\u203E', std::nullopt},
        {"WAVE DASH (JIS form)", U'\u301C', std::nullopt},
        {"a letter cp932 lacks", U'\u00E9', std::nullopt},
        {"outside the BMP", U'\U0001F600', std::nullopt},
        {"a surrogate", char32_t{0xD800}, std::nullopt},
        {"past Unicode", char32_t{0x110000}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(db::fromCodePoint(c.c, "cp932"), c.bytes);
    }
    EXPECT_EQ(db::fromCodePoint(U'A', "latin-1"), std::nullopt);
}

TEST(ExactCodepageTest, TextDecodesOnlyWhenEveryByteDoes) {
    EXPECT_EQ(db::toUtf8Exact("C:\\\x8F\x9C\x90\xD0", "cp932"), "C:\\除籍");
    EXPECT_EQ(db::toUtf8Exact("", "cp932"), "");
    for (const std::string bytes : {"A\x80", "\x81\x20", "AB\x93", "\xFD"}) {
        SCOPED_TRACE(bytes);
        EXPECT_EQ(db::toUtf8Exact(bytes, "cp932"), std::nullopt);
    }
    EXPECT_EQ(db::toUtf8Exact("ok", "latin-1"), std::nullopt);
}

}  // namespace
