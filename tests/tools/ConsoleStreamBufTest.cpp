#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "ConsoleStreamBuf.h"

namespace {

// A console that keeps what it was given, piece by piece.
struct FakeConsole {
    std::vector<std::u16string> pieces;
    bool failing = false;

    ConsoleStreamBuf::Writer writer() {
        return [this](std::u16string_view text) {
            if (failing) return false;
            pieces.emplace_back(text);
            return true;
        };
    }
    std::u16string shown() const {
        std::u16string all;
        for (const std::u16string& p : pieces) all += p;
        return all;
    }
};

// What the console shows for bytes written, each byte flushed on its own when
// byteByByte, so every character arrives split.
std::u16string shownFor(const std::string& bytes, bool byteByByte) {
    FakeConsole console;
    {
        ConsoleStreamBuf buffer(console.writer());
        std::ostream out(&buffer);
        if (byteByByte) {
            for (char c : bytes) out << c << std::flush;
        } else {
            out << bytes << std::flush;
        }
        EXPECT_TRUE(out.good());
    }
    return console.shown();
}

TEST(ConsoleStreamBufTest, ShowsUtf8AsUtf16EvenWhenCharactersArriveSplit) {
    // One-, two-, three- and four-byte characters (the last a surrogate pair in UTF-16).
    const std::string bytes = "Aé 除籍テスト 📚\n";
    const std::u16string expected = u"A\u00E9 除籍テスト \U0001F4DA\n";
    EXPECT_EQ(shownFor(bytes, false), expected);
    EXPECT_EQ(shownFor(bytes, true), expected);
}

TEST(ConsoleStreamBufTest, HoldsAnUnfinishedCharacterUntilItsLastByte) {
    FakeConsole console;
    ConsoleStreamBuf buffer(console.writer());
    std::ostream out(&buffer);
    out << "ab\xE9\x99" << std::flush;
    EXPECT_EQ(console.shown(), u"ab");  // never half a character, nor a \x escape
    out << "\xA4" << std::flush;
    EXPECT_EQ(console.shown(), u"ab除");
}

// Bytes that are not UTF-8 are shown as \xNN, each one, and the text after them is
// decoded afresh.
TEST(ConsoleStreamBufTest, ShowsEveryByteThatIsNotUtf8AsAnEscape) {
    const struct {
        const char* what;
        std::string bytes;
        std::u16string shown;
    } cases[] = {
        {"cp932 bytes", "\x8F\x9C", u"\\x8F\\x9C"},
        {"byte never in UTF-8",
         "a\xFF"
         "b",
         u"a\\xFFb"},
        {"continuation without a lead",
         "\x80"
         "a",
         u"\\x80a"},
        {"sequence cut by ASCII",
         "\xE9\x99"
         "a",
         u"\\xE9\\x99a"},
        {"sequence cut by a new lead", "\xE9\xE9\x99\xA4", u"\\xE9除"},
        {"overlong form", "\xC0\xAF", u"\\xC0\\xAF"},
        {"overlong three-byte form", "\xE0\x80\xAF", u"\\xE0\\x80\\xAF"},
        {"encoded surrogate", "\xED\xA0\x80", u"\\xED\\xA0\\x80"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", u"\\xF4\\x90\\x80\\x80"},
        {"unfinished at the end", "x\xF0\x9F\x93", u"x\\xF0\\x9F\\x93"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shownFor(c.bytes, false), c.shown) << c.what;
        EXPECT_EQ(shownFor(c.bytes, true), c.shown) << c.what << " (byte by byte)";
    }
}

TEST(ConsoleStreamBufTest, AConsoleThatRefusesTheTextFailsTheStream) {
    FakeConsole console;
    console.failing = true;
    ConsoleStreamBuf buffer(console.writer());
    std::ostream out(&buffer);
    out << "除籍" << std::flush;
    EXPECT_TRUE(out.bad());
}

// Long output reaches the console without waiting for a flush, whole and in order.
TEST(ConsoleStreamBufTest, LongOutputIsPassedOnBeforeAnyFlush) {
    FakeConsole console;
    ConsoleStreamBuf buffer(console.writer());
    std::ostream out(&buffer);
    std::string line = "除籍テスト\n";
    std::u16string expected;
    for (int i = 0; i < 3000; ++i) {
        out << line;
        expected += u"除籍テスト\n";
    }
    EXPECT_FALSE(console.pieces.empty());
    out << std::flush;
    EXPECT_EQ(console.shown(), expected);
}

}  // namespace
