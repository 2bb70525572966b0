// The book ID list file format, on bytes alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BookIdListFile.h"

namespace {

using Entries = std::vector<std::string>;
using idlist::BookIdListFile;

struct ParseCase {
    const char* name;
    std::string content;
    Entries entries;
};

TEST(BookIdListFile, ParseCutsLinesAtEveryKindOfBreak) {
    using namespace std::string_literals;
    const std::vector<ParseCase> cases = {
        {"empty file", "", {}},
        {"CR LF", "AB12\r\nCD34\r\n", {"AB12", "CD34"}},
        {"LF only", "AB12\nCD34\n", {"AB12", "CD34"}},
        {"CR only", "AB12\rCD34\r", {"AB12", "CD34"}},
        {"no final break", "AB12\r\nCD34", {"AB12", "CD34"}},
        {"CR LF CR LF is an empty line", "AB12\r\n\r\nCD34", {"AB12", "", "CD34"}},
        {"LF CR is two breaks", "AB12\n\rCD34", {"AB12", "", "CD34"}},
        {"CR CR LF", "A\r\r\nB", {"A", "", "B"}},
        {"only a break", "\r\n", {""}},
        {"two breaks", "\n\n", {"", ""}},
        {"zero byte after the second line", "AB12\r\nCD34\r\n\0EF56\r\n"s, {"AB12", "CD34"}},
        {"zero byte inside a line", "AB\0CD\r\nEF\r\n"s, {"AB"}},
        {"zero byte first", "\0AB\r\n"s, {}},
        {"blanks, commas and tabs are kept",
         " 1 \r\n123,456\r\na\tb\r\n",
         {" 1 ", "123,456", "a\tb"}},
        {"cp932 bytes, trail byte 0x5C and undecodable bytes kept",
         "\x90\x7D\x8F\x91\r\n\x83\x5C\r\n\x80\xFD\r\n",
         {"\x90\x7D\x8F\x91", "\x83\x5C", "\x80\xFD"}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(BookIdListFile::Parse(c.content), c.entries) << c.name;
    }
}

// The line a refusal names is the line Parse would make the entry of.
TEST(BookIdListFile, LineAtCountsTheBreaksParseCutsAt) {
    struct LineCase {
        const char* content;
        std::size_t offset;
        std::size_t line;
    };
    const LineCase cases[] = {
        {"", 0, 1},         {"AB", 1, 1},       {"AB\r\nCD", 4, 2}, {"AB\r\n", 4, 2},
        {"AB\r\nCD", 2, 1}, {"AB\r\nCD", 3, 1}, {"A\n\rB", 3, 3},   {"A\r", 2, 2},
        {"A\r\r\nB", 4, 3}, {"\n\n\n", 3, 4},   {"AB\nCD", 99, 2},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(BookIdListFile::LineAt(c.content, c.offset), c.line)
            << c.content << " at " << c.offset;
    }
}

TEST(BookIdListFile, FormatEndsEveryEntryWithCrLf) {
    EXPECT_EQ(BookIdListFile::Format({}), "");
    EXPECT_EQ(BookIdListFile::Format({""}), "\r\n");
    EXPECT_EQ(BookIdListFile::Format({"AB12", "", "\x90\x7D"}), "AB12\r\n\r\n\x90\x7D\r\n");
}

TEST(BookIdListFile, FormatThenParseGivesTheSameEntries) {
    const std::vector<Entries> lists = {
        {}, {""}, {"", ""}, {"AB12", "", "CD34", ""}, {"AB12", "AB12"}, {" ", "\x83\x5C"}};
    for (const Entries& list : lists) {
        EXPECT_EQ(BookIdListFile::Parse(BookIdListFile::Format(list)), list);
    }
}

}  // namespace
