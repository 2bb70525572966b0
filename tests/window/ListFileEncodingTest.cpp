// 開く of list files as Excel and Notepad write them in Unicode: a byte-order mark is never
// part of a book ID; the IDs become cp932 as typed IDs do, and what cp932 cannot hold is
// refused naming the line, with nothing loaded. Saving writes cp932 whatever was read.

#include <string>

#include "FormFixture.h"
#include "Utf16Bytes.h"

namespace windowtest {
namespace {

using ListFileEncodingTest = FormFixture;
using namespace std::string_literals;

std::string Utf16Le(std::u16string_view text) { return testsupport::utf16Bytes(text, true); }
std::string Utf16Be(std::u16string_view text) { return testsupport::utf16Bytes(text, false); }

// The bytes of a UTF-8 text with its mark.
std::string Utf8Bom(std::u8string_view text) {
    return "\xEF\xBB\xBF" + std::string(text.begin(), text.end());
}

TEST_F(ListFileEncodingTest, UnicodeFilesAreReadAsCp932Entries) {
    struct Case {
        const char* name;
        std::string content;
        Lines entries;
    };
    const Case cases[] = {
        {"Excel CSV UTF-8", Utf8Bom(u8"V00000005\r\nV00000006\r\n"), {"V00000005", "V00000006"}},
        {"Notepad UTF-8 with BOM, Japanese, no final break",
         Utf8Bom(u8"除籍\r\nV1"),
         {"\x8F\x9C\x90\xD0", "V1"}},
        {"Excel Unicode text (UTF-16 LE, tabs, CR LF)",
         Utf16Le(u"V00000005\t本\r\nV00000006\t\r\n"),
         {"V00000005\t\x96\x7B", "V00000006\t"}},
        {"Notepad UTF-16 BE, LF", Utf16Be(u"V1\nV2\n"), {"V1", "V2"}},
        {"Notepad UTF-16 LE, empty lines kept", Utf16Le(u"\r\nV1\r\n\r\n"), {"", "V1", ""}},
        {"a typed character's cp932 form (WAVE DASH and FULLWIDTH TILDE alike)",
         Utf8Bom(u8"A\u301CB\r\nA\uFF5EB\r\n"),
         {"A\x81\x60"
          "B",
          "A\x81\x60"
          "B"}},
        {"UTF-16 ends at U+0000, bad bytes after it unread",
         Utf16Le(u"V1\r\nV2"s + u'\0' + u"V3\xD800"),
         {"V1", "V2"}},
        {"UTF-8 ends at U+0000", Utf8Bom(u8"V1\0\xFF"s), {"V1"}},
        {"only the mark", Utf8Bom(u8""), {}},
        {"only the UTF-16 mark", Utf16Be(u""), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFileBytes(dir_ / "in.txt", c.content);
        Forget();
        Open(dir_ / "in.txt");
        EXPECT_EQ(services_.shown, Lines{"open dialog"});
        EXPECT_EQ(logic_.BookIds(), c.entries);
        EXPECT_EQ(view_.list, c.entries);
    }
}

TEST_F(ListFileEncodingTest, WhatCp932CannotHoldIsRefusedNamingTheLineAndNothingIsLoaded) {
    struct Case {
        const char* name;
        std::string content;
        std::string why;  // after "ファイル <path> の "
    };
    const Case cases[] = {
        {"a Latin letter on line 3", Utf8Bom(u8"V1\r\nV2\r\ncaf\u00E9\r\n"),
         "3 行目: 文字「é」(U+00E9)は Shift-JIS (cp932) で表せません"},
        // iconv would write the yen sign as cp932's backslash: another ID.
        {"the yen sign, first line", Utf8Bom(u8"\u00A5100"),
         "1 行目: 文字「¥」(U+00A5)は Shift-JIS (cp932) で表せません"},
        {"a surrogate pair after an empty line (UTF-16 LE)", Utf16Le(u"V1\r\n\r\n\U0001F600"),
         "3 行目: 文字「😀」(U+1F600)は Shift-JIS (cp932) で表せません"},
        {"a lone CR ends line 1", Utf16Be(u"V1\r\u00E9"),
         "2 行目: 文字「é」(U+00E9)は Shift-JIS (cp932) で表せません"},
        {"invalid UTF-8 on line 2", Utf8Bom(u8"V1\r\nV\xFF"s + u8"2"),
         "2 行目を読めません (UTF-8 として正しくないバイトがあります)"},
        {"an overlong UTF-8 slash", Utf8Bom(u8"\xC0\xAF"s),
         "1 行目を読めません (UTF-8 として正しくないバイトがあります)"},
        {"a lone surrogate in UTF-16 LE", Utf16Le(u"V1\n"s + u'\xDC00'),
         "2 行目を読めません (UTF-16 として正しくないバイトがあります)"},
        {"a byte left over after UTF-16 BE", Utf16Be(u"V1") + "\x00"s,
         "1 行目を読めません (UTF-16 として正しくないバイトがあります)"},
    };
    Type("KEEP");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFileBytes(dir_ / "in.txt", c.content);
        Forget();
        Open(dir_ / "in.txt");
        EXPECT_EQ(
            services_.shown,
            (Lines{"open dialog", "error: ファイル " + Utf8(dir_ / "in.txt") + " の " + c.why}));
        EXPECT_EQ(logic_.BookIds(), Lines{"KEEP"});
        EXPECT_EQ(view_.list, Lines{"KEEP"});
    }
}

TEST_F(ListFileEncodingTest, AListReadFromUnicodeIsSavedAsCp932) {
    testsupport::writeFileBytes(dir_ / "in.txt", Utf16Le(u"除籍\r\nV1"));
    Open(dir_ / "in.txt");
    Save(dir_ / "out.txt");
    EXPECT_EQ(testsupport::readFileBytes(dir_ / "out.txt"), "\x8F\x9C\x90\xD0\r\nV1\r\n");
}

}  // namespace
}  // namespace windowtest
