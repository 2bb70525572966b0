// The damaged and unusual tables that make_odd_tables writes at build time (see
// tests/data): each is read whole, and must open and read as given, or be refused with a
// DbError that says what is wrong, at open, at the scan or at the one value concerned.
// Nothing else may escape, and the files are never changed by reading.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ValueText.h"

using db::DbfTable;
namespace fs = std::filesystem;

namespace {

// What reading a table whole gave: an error at open, or the records (each value as text,
// or "!" and the error's message) and an error that ended the scan.
struct Reading {
    std::string openError;
    std::string codepage;
    std::vector<std::vector<std::string>> rows;
    std::string deleted;  // one '*' or ' ' per record read
    std::string scanError;
};

Reading readWhole(const fs::path& p) {
    Reading r;
    std::unique_ptr<DbfTable> t;
    try {
        t = DbfTable::open(p.parent_path(), p.filename().string(), DbfTable::Access::ReadOnly);
    } catch (const db::DbError& e) {
        r.openError = e.what();
        return r;
    }
    r.codepage = t->info().codepage;
    try {
        t->scan([&](std::uint32_t, db::BytesView record) {
            std::vector<std::string> row;
            for (std::size_t i = 0; i < t->fields().size(); ++i) {
                try {
                    row.push_back(db::ValueText::format(t->decode(i, record)));
                } catch (const db::DbError& e) {
                    row.push_back(std::string("!") + e.what());
                }
            }
            r.rows.push_back(std::move(row));
            r.deleted += DbfTable::isDeleted(record) ? '*' : ' ';
            return true;
        });
    } catch (const db::DbError& e) {
        r.scanError = e.what();
    }
    return r;
}

struct Case {
    const char* name;
    std::string openError;  // part of the message, or "" when it must open
    std::vector<std::vector<std::string>> rows;
    std::string scanError;  // part of the message, or ""
    std::string deleted = {};
};

using Rows = std::vector<std::vector<std::string>>;
const Rows kIds{{"A1"}, {"B2"}, {"C3"}};
const std::string kShortFile = "は壊れています: ヘッダのレコード数 ";

const Case kCases[] = {
    {"COUNT_PAST_END.DBF",
     "",
     {},
     kShortFile + "1000 にファイルの大きさが足りません (レコード 3 件分)"},
    {"COUNT_HUGE.DBF",
     "",
     {},
     kShortFile + "4294967295 にファイルの大きさが足りません (レコード 3 件分)"},
    {"RECORD_CUT.DBF", "", {}, kShortFile + "3 にファイルの大きさが足りません (レコード 2 件分)"},
    {"TERMINATOR_NUL.DBF", "", kIds, ""},
    {"TERMINATOR_LF.DBF", "", kIds, ""},
    {"TERMINATOR_NONE.DBF", "", kIds, ""},
    {"NO_FIELDS.DBF", "は壊れています: フィールドの定義がありません", {}, ""},
    {"HEADER_ONLY.DBF", "の形式 (版 0x0D) には対応していません", {}, ""},
    {"RECORD_LENGTH_SHORT.DBF",
     "レコード長 3 がフィールドの幅の合計 5 より短くなっています",
     {},
     ""},
    // Only '*' marks a deleted record.
    {"DELETE_FLAG_NUL.DBF", "", kIds, "", "   "},
    // A text ends at its first trailing NUL or blank; a NUL inside it is kept.
    {"TEXT_WITH_NUL.DBF", "", {{std::string("A\0B", 3)}}, ""},
    {"CODEPAGE_UNKNOWN.DBF", "", kIds, ""},
    {"YEAR_BYTE_LOW.DBF", "", kIds, ""},
    {"DB3_WITH_DB4_MEMO.DBF", "", {{"A1", "first memo"}, {"B2", "second memo"}}, ""},
    {"MEMO_MISSING.DBF",
     "",
     {{"A1", "!表 MEMO_MISSING.DBF のフィールド NOTE: メモファイル MEMO_MISSING.DBT がありません"},
      {"B2", "!表 MEMO_MISSING.DBF のフィールド NOTE: メモファイル MEMO_MISSING.DBT がありません"}},
     ""},
    {"MEMO_POINTER_PAST_END.DBF",
     "",
     {{"A1", "first memo"},
      {"B2",
       "!表 MEMO_POINTER_PAST_END.DBF のフィールド NOTE: メモファイル "
       "MEMO_POINTER_PAST_END.DBT のブロック 9999 はファイルの終わりを越えています"}},
     ""},
    {"MEMO_BLOCK_UNSIGNED.DBF",
     "",
     {{"A1", "first memo"},
      {"B2",
       "!表 MEMO_BLOCK_UNSIGNED.DBF のフィールド NOTE: メモファイル MEMO_BLOCK_UNSIGNED.DBT "
       "のブロック 2 が壊れています (見出しがありません)"}},
     ""},
    {"MEMO_LENGTH_PAST_END.DBF",
     "",
     {{"A1", "first memo"},
      {"B2",
       "!表 MEMO_LENGTH_PAST_END.DBF のフィールド NOTE: メモファイル MEMO_LENGTH_PAST_END.DBT "
       "のブロック 2 の長さ 2147483632 がファイルの終わりを越えています (ブロックから終わりまで "
       "512 バイト)"}},
     ""},
};

// The bytes of every file in the folder, by name.
std::map<std::string, std::string> folderBytes(const fs::path& folder) {
    std::map<std::string, std::string> bytes;
    for (const auto& e : fs::directory_iterator(folder))
        bytes[e.path().filename().string()] = testsupport::readFileBytes(e.path());
    return bytes;
}

TEST(OddTables, EachIsReadAsGivenOrRefusedWithWhatIsWrong) {
    const fs::path folder = ODD_TABLES_DIR;
    ASSERT_TRUE(fs::is_directory(folder)) << folder << ": build the odd_tables target";
    const auto before = folderBytes(folder);

    std::set<std::string> tables;
    for (const auto& [name, bytes] : before)
        if (fs::path(name).extension() == ".DBF") tables.insert(name);
    std::set<std::string> covered;
    for (const Case& c : kCases) covered.insert(c.name);
    EXPECT_EQ(tables, covered) << "every odd table written needs a case here, and back";

    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        if (!tables.count(c.name)) continue;
        Reading r;
        try {
            r = readWhole(folder / c.name);
        } catch (const std::exception& e) {
            ADD_FAILURE() << "not a DbError: " << e.what();
            continue;
        }
        if (!c.openError.empty()) {
            EXPECT_NE(r.openError.find(c.openError), std::string::npos) << r.openError;
            EXPECT_NE(r.openError.find(c.name), std::string::npos) << r.openError;
            continue;
        }
        ASSERT_EQ(r.openError, "");
        EXPECT_EQ(r.codepage, "cp932");
        if (!c.scanError.empty()) {
            EXPECT_NE(r.scanError.find(c.scanError), std::string::npos) << r.scanError;
            EXPECT_NE(r.scanError.find(c.name), std::string::npos) << r.scanError;
        } else {
            EXPECT_EQ(r.scanError, "");
        }
        // A value that cannot be read is refused with a message naming the table, field
        // and memo file, and the values beside it still read.
        EXPECT_EQ(r.rows, c.rows);
        if (!c.deleted.empty()) {
            EXPECT_EQ(r.deleted, c.deleted);
        }
    }
    EXPECT_EQ(folderBytes(folder), before);
}

}  // namespace
