// Appending and deleting: values round-trip at every level, the exact bytes written,
// the header bytes left alone, refusals that leave the files untouched, the MDX rule,
// and a failing file system.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <optional>

#include "ByteRangeLock.h"
#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "File.h"
#include "ForwardingFile.h"
#include "LocalTime.h"
#include "ScopedFileSystem.h"
#include "ScopedLockTimeout.h"
#include "ScopedLockWaitObserver.h"

using db::DbfTable;
using db::Value;
using testsupport::Cell;
using testsupport::DbfBuilder;

namespace {

std::unique_ptr<DbfTable> openRW(const testsupport::TempDir& dir, const std::string& name) {
    return DbfTable::open(dir.path(), name, DbfTable::Access::ReadWrite);
}

std::vector<Value> readRow(DbfTable& t, std::uint32_t recno) {
    const auto r = t.readRecord(recno);
    std::vector<Value> row;
    for (std::size_t i = 0; i < t.fields().size(); ++i) row.push_back(t.decode(i, r));
    return row;
}

using testsupport::expectThrowsWith;

struct LevelCase {
    std::uint8_t version;
    std::vector<testsupport::FieldDescriptor> columns;
    std::vector<Value> values;
};

TEST(DbfTableWrite, AppendedValuesReadBackAtEveryLevel) {
    const db::Text kanji{"\x8F\x91\x96\xBC\x82\xA0"};  // 書名あ in cp932
    const std::vector<LevelCase> cases = {
        {0x83,
         {{"C", 'C', 6}, {"N", 'N', 8, 2}, {"I", 'N', 6}, {"L", 'L'}, {"D", 'D'}, {"M", 'M'}},
         {kanji, 12.5, std::int64_t{-32768}, true, db::Date{2024, 2, 29},
          db::Text{"memo\r\n\x82\xA0"}}},
        {0x8B,
         {{"C", 'C', 6}, {"F", 'F', 10, 3}, {"M", 'M'}, {"B", 'B'}, {"G", 'G'}, {"L", 'L'}},
         {db::Text{"a"}, -0.125, db::Text{std::string(2000, 'm')},
          db::Blob{std::string("\0\x1A\x1A\xFF", 4)}, db::Blob{"ole"}, false}},
        {0x8C,
         {{"Long Name", 'C', 3},
          {"I", 'I'},
          {"A", '+'},
          {"O", 'O'},
          {"T", '@'},
          {"M", 'M'},
          {"D", 'D'}},
         {db::Text{"xyz"}, std::int64_t{-7}, std::int64_t{3}, 180.6,
          db::DateTime{{2020, 2, 20}, 20, 20, 20, 5}, db::Text{"m7"}, db::Date{1, 1, 1}}},
        {0x03, {{"C", 'C', 2}, {"N", 'N', 20}}, {db::Text{"ab"}, std::int64_t{-999999999999}}},
        {0x04, {{"C", 'C', 2}, {"O", 'O'}}, {Value{}, -0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.version));
        testsupport::TempDir dir;
        std::vector<Cell> blank(c.columns.size());
        DbfBuilder(c.version, c.columns).record(blank).write(dir / "T.DBF");
        {
            auto t = openRW(dir, "T.DBF");
            t->append(c.values);
            t->append(std::vector<Value>(c.values.size()));  // all null
        }
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly);
        ASSERT_EQ(t->recordCount(), 3u);
        auto expected = c.values;
        if (c.version == 0x04) expected[1] = 0.0;
        EXPECT_EQ(readRow(*t, 2), expected);
        EXPECT_EQ(readRow(*t, 3), std::vector<Value>(c.values.size()));
        for (const auto& v : readRow(*t, 1)) EXPECT_EQ(v, Value{});
    }
}

TEST(DbfTableWrite, WritesTheBytesOtherDbaseProgramsWrite) {
    testsupport::TempDir dir;
    const auto p =
        DbfBuilder(
            0x8B, {{"C", 'C', 4}, {"N", 'N', 8, 2}, {"L", 'L'}, {"D", 'D'}, {"M", 'M'}, {"E", 'M'}})
            .headerDate(1999, 12, 31)
            .languageDriver(0x13)
            .record({"old", "1.00", "T", "20000101", "x", Cell::null()})
            .write(dir / "T.DBF");
    auto before = testsupport::readFileBytes(p);
    before[before.size() - 1] = ' ';  // the old end mark is overwritten by the new record
    openRW(dir, "T.DBF")
        ->append({db::Text{"ab"}, std::int64_t{42}, false, db::Date{2024, 3, 5}, db::Text{"new"},
                  db::Text{""}});
    const auto after = testsupport::readFileBytes(p);
    const std::size_t headerLen = 32 + 6 * 32 + 1, recLen = 1 + 4 + 8 + 1 + 8 + 10 + 10;
    ASSERT_EQ(after.size(), headerLen + 2 * recLen + 1);
    // Only the date (bytes 1-3) and the count (4-7) of the header change.
    EXPECT_EQ(after.substr(8, headerLen - 8), before.substr(8, headerLen - 8));
    EXPECT_EQ(after[0], before[0]);
    const std::tm tm = testsupport::localTime(std::time(nullptr));
    const std::string dateAndCount{static_cast<char>(tm.tm_year),
                                   static_cast<char>(tm.tm_mon + 1),
                                   static_cast<char>(tm.tm_mday),
                                   2,
                                   0,
                                   0,
                                   0};
    EXPECT_EQ(after.substr(1, 7), dateAndCount);
    EXPECT_EQ(after.substr(headerLen, recLen), before.substr(headerLen, recLen));
    EXPECT_EQ(after.substr(headerLen + recLen), " ab     42.00F20240305         2          \x1A");
    // The memo went to the next free block, and that moved on.
    const auto memo = testsupport::readFileBytes(dir / "T.DBT");
    EXPECT_EQ(memo.substr(0, 4), std::string("\x03\0\0\0", 4));
    EXPECT_EQ(memo.substr(1024, 11), std::string("\xFF\xFF\x08\x00\x0B\0\0\0new", 11));
}

TEST(DbfTableWrite, RefusedValuesLeaveTheFilesUntouched) {
    struct Case {
        const char* what;
        std::vector<Value> values;
        const char* message;
    };
    // Columns: MS_BOOKID C13, AMT N6.2, CNT N4, FLAG L, DAY D, NOTE M.
    const db::Text ok{"1"};
    const std::vector<Case> cases = {
        {"text too long",
         {db::Text{"123456789012345"}, {}, {}, {}, {}, {}},
         "表 T.DBF のフィールド MS_BOOKID: 値が長すぎます (15 バイト、幅 13 バイト)"},
        {"double-byte text one byte too long",
         {db::Text{"\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0"}, {}, {}, {}, {}, {}},
         "MS_BOOKID: 値が長すぎます (14 バイト、幅 13 バイト)"},
        {"number beyond width", {ok, 1000.0, {}, {}, {}, {}}, "AMT: 数値 1000.00 が幅 6"},
        {"integer beyond width",
         {ok, {}, std::int64_t{-1000}, {}, {}, {}},
         "CNT: 数値 -1000 が幅 4"},
        {"more decimals than the column",
         {ok, 1.005, {}, {}, {}, {}},
         "AMT: 小数点以下の桁が多すぎます"},
        {"fraction into an integer column",
         {ok, {}, 2.5, {}, {}, {}},
         "CNT: 小数点以下の桁が多すぎます"},
        {"not a number", {ok, std::nan(""), {}, {}, {}, {}}, "AMT: 数値ではない値"},
        {"invalid date", {ok, {}, {}, {}, db::Date{2023, 2, 29}, {}}, "DAY: 日付が範囲外です"},
        {"date-time into a date",
         {ok, {}, {}, {}, db::DateTime{{2023, 1, 1}}, {}},
         "DAY: 日付の列 (型 D) に日時の値は書き込めません"},
        {"text into a number",
         {ok, db::Text{"1"}, {}, {}, {}, {}},
         "AMT: 数値の列 (型 N) に文字列の値は書き込めません"},
        {"number into text", {std::int64_t{1}, {}, {}, {}, {}, {}}, "MS_BOOKID: 文字の列"},
        {"text into a logical", {ok, {}, {}, db::Text{"T"}, {}, {}}, "FLAG: 論理の列"},
        {"0x1A in a dBASE III memo", {ok, {}, {}, {}, {}, db::Text{"a\x1A"}}, "NOTE: dBASE III"},
        {"date into a memo", {ok, {}, {}, {}, {}, db::Date{2020, 1, 1}}, "NOTE: メモの列"},
        {"too few values", {ok}, "値の数 1 がフィールド数 6 と違います"},
    };
    testsupport::TempDir dir;
    const auto p = DbfBuilder(0x83, {{"MS_BOOKID", 'C', 13},
                                     {"AMT", 'N', 6, 2},
                                     {"CNT", 'N', 4},
                                     {"FLAG", 'L'},
                                     {"DAY", 'D'},
                                     {"NOTE", 'M'}})
                       .record({"x", "1.00", "1", "T", "20200101", "memo"})
                       .write(dir / "T.DBF");
    const auto table = testsupport::readFileBytes(p);
    const auto memo = testsupport::readFileBytes(dir / "T.DBT");
    auto t = openRW(dir, "T.DBF");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.values.size() == t->fields().size()) {  // checkValue refuses it alike
            bool refused = false;
            for (std::size_t i = 0; i < c.values.size(); ++i) {
                try {
                    t->checkValue(i, c.values[i]);
                } catch (const db::DbError& e) {
                    refused |= std::string(e.what()).find(c.message) != std::string::npos;
                }
            }
            EXPECT_TRUE(refused);
        }
        expectThrowsWith([&] { t->append(c.values); }, c.message);
        EXPECT_EQ(testsupport::readFileBytes(p), table);
        EXPECT_EQ(testsupport::readFileBytes(dir / "T.DBT"), memo);
    }
    // Thirteen bytes of double-byte text fit exactly when they end on a whole character.
    t->append({db::Text{"\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0\x82\xA0Z"},
               99.99,
               std::int64_t{-999},
               {},
               db::Date{9999, 12, 31},
               {}});
    EXPECT_EQ(t->recordCount(), 2u);
}

// A production index that cannot be read stops an append before anything is written:
// appending without its keys would leave it stale. Deletes keep every key, so they go on.
TEST(DbfTableWrite, AnUnreadableIndexRefusesAppendsAndDeletes) {
    testsupport::TempDir dir;
    const auto p = DbfBuilder(0x03, {{"A", 'C', 2}})
                       .productionIndexFlag(true)
                       .record({"x"})
                       .write(dir / "T.DBF");
    auto t = openRW(dir, "T.DBF");
    t->append({db::Text{"ok"}});  // flag set but no index file: nothing to keep up to date
    testsupport::writeFileBytes(dir / "t.mdx", "index");
    const auto before = testsupport::readFileBytes(p);
    expectThrowsWith([&] { t->append({db::Text{"no"}}); }, "索引ファイル t.mdx が壊れています");
    EXPECT_EQ(testsupport::readFileBytes(p), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "t.mdx.UNDO"));
    // A tag of an index it cannot read might hide deleted records: no record is marked.
    expectThrowsWith([&] { t->markDeleted(1); }, "索引ファイル t.mdx が壊れています");
    EXPECT_EQ(testsupport::readFileBytes(p), before);
}

// Memo blocks past the memo file's next free block are what an interrupted append left:
// when no record points at them they are written over; when a record does, the free
// space is a chain of another program's and the append is refused with nothing written.
TEST(DbfTableWrite, MemoBytesPastTheNextFreeBlockAreWrittenOverOnlyWhenNoRecordPointsThere) {
    for (const bool claimed : {false, true}) {
        SCOPED_TRACE(claimed ? "a record points past the next free block" : "left over");
        testsupport::TempDir dir;
        const auto p = DbfBuilder(0x8B, {{"A", 'C', 2}, {"M", 'M'}})
                           .record({"r1", "first"})
                           .record({"r2", "second"})
                           .write(dir / "T.DBF");
        // Put the header's next free block back to the second value's block, as if its
        // append had stopped before writing the header (or, with the record kept, as a
        // free chain would).
        std::string memo = testsupport::readFileBytes(dir / "T.DBT");
        const std::uint32_t second = (static_cast<std::uint32_t>(memo.size()) / 512) - 1;
        memo.replace(0, 4, std::string{static_cast<char>(second), 0, 0, 0});
        testsupport::writeFileBytes(dir / "T.DBT", memo);
        if (!claimed) {
            std::string table = testsupport::readFileBytes(p);
            table[4] = 1;  // the record that points there is not counted
            testsupport::writeFileBytes(p, table);
        }
        const std::string tableBefore = testsupport::readFileBytes(p);
        auto t = openRW(dir, "T.DBF");
        if (claimed) {
            expectThrowsWith(
                [&] {
                    t->append({db::Text{"r3"}, db::Text{"third"}});
                },
                "空きブロックが末尾にないため追加できません");
            EXPECT_EQ(testsupport::readFileBytes(dir / "T.DBT"), memo);
            EXPECT_EQ(testsupport::readFileBytes(p), tableBefore);
            continue;
        }
        t->append({db::Text{"r3"}, db::Text{"third"}});
        EXPECT_EQ(testsupport::readFileBytes(dir / "T.DBT").size(), memo.size());
        EXPECT_EQ(readRow(*t, 1), (std::vector<Value>{db::Text{"r1"}, db::Text{"first"}}));
        EXPECT_EQ(readRow(*t, 2), (std::vector<Value>{db::Text{"r3"}, db::Text{"third"}}));
    }
}

// An append interrupted after the memo file's header and before the table's count leaves
// values that no counted record points at below the next free block: the next append
// writes over them, only when they lie past every counted record's value, are whole values
// (nothing of another program's), and no record is locked (a program changing a record may
// have written its new value and not yet its pointer).
TEST(DbfTableWrite, MemoValuesNoCountedRecordPointsAtAreWrittenOverWhenSafe) {
    // What else holds for the table of r1 "first", r2 (its memo), then records without memo.
    enum class Also { Nothing, LastDeleted, RecordLocked, LastValueDamaged };
    struct Case {
        const char* name;
        std::uint8_t version;
        Cell secondMemo;      // null: none
        int blankRecords;     // records without memo after r2
        std::uint16_t count;  // the table's count (the records past it were not counted)
        Also also;
        bool takenBack;  // the append writes over the values past the counted ones
    };
    const Case cases[] = {
        {"dBASE IV: an uncounted record's value", 0x8B, "second", 0, 1, Also::Nothing, true},
        {"dBASE III: an uncounted record's value", 0x83, "second", 0, 1, Also::Nothing, true},
        {"no record counted", 0x8B, "second", 0, 0, Also::Nothing, true},
        {"the last value r1's, r2 without", 0x8B, Cell(), 0, 2, Also::Nothing, false},
        // Far from the end of the table: found only by reading every record.
        {"the last value r2's, 300 records before the end", 0x8B, "second", 300, 302, Also::Nothing,
         false},
        {"a deleted record keeps its value", 0x8B, "second", 0, 2, Also::LastDeleted, false},
        {"a record locked by another program", 0x8B, "second", 0, 1, Also::RecordLocked, false},
        {"no whole value past the counted ones", 0x8B, "second", 0, 1, Also::LastValueDamaged,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        DbfBuilder builder(c.version, {{"A", 'C', 2}, {"M", 'M'}});
        builder.record({"r1", "first"});
        builder.record({"r2", c.secondMemo}, c.also == Also::LastDeleted);
        for (int i = 0; i < c.blankRecords; ++i) builder.record({"b", Cell()});
        const auto p = builder.write(dir / "T.DBF");
        std::string table = testsupport::readFileBytes(p);
        table[4] = static_cast<char>(c.count & 0xFF);
        table[5] = static_cast<char>(c.count >> 8);
        testsupport::writeFileBytes(p, table);
        std::string memo = testsupport::readFileBytes(dir / "T.DBT");
        if (c.also == Also::LastValueDamaged)
            memo.replace(memo.size() - 512, 4, std::string(4, '\0'));  // one block a value
        testsupport::writeFileBytes(dir / "T.DBT", memo);

        std::unique_ptr<db::File> other;
        std::optional<db::ByteRangeLock> lock;
        if (c.also == Also::RecordLocked) {
            other = db::FileSystem::current().open(p, db::FileSystem::Mode::ReadWrite);
            lock.emplace(*other, db::ByteRangeLock::recordLock(1), 1);
            ASSERT_TRUE(lock->held());
        }
        auto t = openRW(dir, "T.DBF");
        std::vector<std::vector<Value>> counted;
        for (std::uint32_t r = 1; r <= c.count; ++r) counted.push_back(readRow(*t, r));
        t->append({db::Text{"r3"}, db::Text{"third"}});
        EXPECT_EQ(testsupport::readFileBytes(dir / "T.DBT").size(),
                  memo.size() + (c.takenBack ? 0 : 512));
        for (std::uint32_t r = 1; r <= c.count; ++r) EXPECT_EQ(readRow(*t, r), counted[r - 1]);
        EXPECT_EQ(readRow(*t, c.count + 1u),
                  (std::vector<Value>{db::Text{"r3"}, db::Text{"third"}}));
    }
}

// A next free block past the end of the memo file is refused; the file never grows to it.
TEST(DbfTableWrite, ANextFreeBlockPastTheEndIsRefusedWithoutGrowingTheFile) {
    testsupport::TempDir dir;
    const auto p = DbfBuilder(0x8B, {{"A", 'C', 2}, {"M", 'M'}}).write(dir / "T.DBF");
    std::string memo = testsupport::readFileBytes(dir / "T.DBT");
    memo.replace(0, 4, std::string("\x00\x00\x00\x50", 4));
    testsupport::writeFileBytes(dir / "T.DBT", memo);
    const std::string before = testsupport::readFileBytes(p);
    auto t = openRW(dir, "T.DBF");
    expectThrowsWith(
        [&] {
            t->append({db::Text{"r1"}, db::Text{"memo"}});
        },
        "次の空きブロック 1342177280 がファイルの終わり");
    EXPECT_EQ(testsupport::readFileBytes(dir / "T.DBT"), memo);
    EXPECT_EQ(testsupport::readFileBytes(p), before);
}

TEST(DbfTableWrite, EveryAppendRereadsTheCount) {
    testsupport::TempDir dir;
    DbfBuilder(0x03, {{"A", 'C', 1}}).record({"0"}).write(dir / "T.DBF");
    auto a = openRW(dir, "T.DBF");
    auto b = openRW(dir, "T.DBF");
    a->append({db::Text{"a"}});
    b->append({db::Text{"b"}});
    a->append({db::Text{"c"}});
    EXPECT_EQ(b->recordCount(), 4u);
    EXPECT_EQ(readRow(*b, 2)[0], Value(db::Text{"a"}));
    EXPECT_EQ(readRow(*b, 3)[0], Value(db::Text{"b"}));
    EXPECT_EQ(readRow(*b, 4)[0], Value(db::Text{"c"}));
}

TEST(DbfTableWrite, ChangedStructureOrReadOnlyAccessIsRefused) {
    testsupport::TempDir dir;
    const auto p = DbfBuilder(0x03, {{"A", 'C', 1}}).record({"0"}).write(dir / "T.DBF");
    auto ro = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly);
    expectThrowsWith([&] { ro->append({Value{}}); }, "読み取り専用");
    expectThrowsWith([&] { ro->markDeleted(1); }, "読み取り専用");
    auto t = openRW(dir, "T.DBF");
    auto bytes = testsupport::readFileBytes(p);
    bytes[10] = 3;  // record length 3 instead of 2
    testsupport::writeFileBytes(p, bytes);
    expectThrowsWith([&] { t->append({Value{}}); }, "表 T.DBF の構造が開いた後に変わりました");
    bytes[10] = 2;
    bytes[4] = 9;  // nine records claimed, one present: appending would leave a gap
    testsupport::writeFileBytes(p, bytes);
    expectThrowsWith([&] { t->append({Value{}}); },
                     "レコード数 9 がファイルの大きさを越えています");
    EXPECT_EQ(testsupport::readFileBytes(p), bytes);
}

TEST(DbfTableWrite, MarkDeletedWritesOnlyTheFlag) {
    testsupport::TempDir dir;
    const auto p = DbfBuilder(0x03, {{"A", 'C', 3}})
                       .record({"one"})
                       .record({"two"})
                       .record({"three"})
                       .write(dir / "T.DBF");
    auto t = openRW(dir, "T.DBF");
    const auto before = testsupport::readFileBytes(p);
    const auto two = t->readRecord(2);
    EXPECT_FALSE(t->markDeleted(3, std::string_view(two)));  // not as expected
    EXPECT_EQ(testsupport::readFileBytes(p), before);
    EXPECT_TRUE(t->markDeleted(2, std::string_view(two)));
    EXPECT_FALSE(t->markDeleted(2));  // already deleted
    EXPECT_TRUE(t->markDeleted(1));
    auto expected = before;
    expected[32 + 32 + 1] = '*';
    expected[32 + 32 + 1 + 4] = '*';
    EXPECT_EQ(testsupport::readFileBytes(p), expected);
    EXPECT_EQ(t->recordCount(), 3u);
    expectThrowsWith([&] { t->markDeleted(4); }, "レコード 4 はありません");
}

// Several rows in one append give the bytes that many single appends give, at every memo
// style; a refused value in any row leaves both files untouched.
TEST(DbfTableWrite, AppendRowsWritesWhatSingleAppendsWrite) {
    const std::vector<std::vector<Value>> rows = {
        {db::Text{"a"}, db::Text{std::string(700, 'm')}, std::int64_t{1}},
        {db::Text{"b"}, Value{}, std::int64_t{2}},
        {db::Text{"c"}, db::Text{"short memo"}, Value{}},
    };
    for (std::uint8_t version : {0x83, 0x8B, 0x8C}) {
        SCOPED_TRACE(static_cast<int>(version));
        const std::vector<testsupport::FieldDescriptor> columns = {
            {"A", 'C', 1}, {"M", 'M'}, {"N", 'N', 3}};
        testsupport::TempDir one, all;
        DbfBuilder(version, columns).record({"z", "old memo", "9"}).write(one / "T.DBF");
        DbfBuilder(version, columns).record({"z", "old memo", "9"}).write(all / "T.DBF");
        {
            auto t = openRW(one, "T.DBF");
            for (const auto& row : rows) t->append(row);
        }
        const auto before = testsupport::readFileBytes(all / "T.DBF");
        const auto beforeMemo = testsupport::readFileBytes(all / "T.DBT");
        auto t = openRW(all, "T.DBF");
        auto refused = rows;
        refused.push_back({db::Text{"too long"}, Value{}, Value{}});
        expectThrowsWith([&] { t->appendRows(refused); }, "フィールド A");
        EXPECT_EQ(testsupport::readFileBytes(all / "T.DBF"), before);
        EXPECT_EQ(testsupport::readFileBytes(all / "T.DBT"), beforeMemo);

        t->appendRows(rows);
        EXPECT_EQ(testsupport::readFileBytes(all / "T.DBF"),
                  testsupport::readFileBytes(one / "T.DBF"));
        EXPECT_EQ(testsupport::readFileBytes(all / "T.DBT"),
                  testsupport::readFileBytes(one / "T.DBT"));
        EXPECT_EQ(readRow(*t, 4), rows[2]);
    }
}

// markDeletedAll judges every record as markDeleted does (changed or already deleted
// records stay), also out of order and repeated; a record whose lock is busy is waited
// for; one busy past the timeout is left alone and reported Busy while the records
// after it are still marked.
TEST(DbfTableWrite, MarkDeletedAllMarksAsMarkDeletedDoes) {
    testsupport::TempDir dir;
    DbfBuilder b(0x03, {{"A", 'C', 3}});
    for (const char* v : {"r1", "r2", "r3", "r4", "r5", "r6"}) b.record({v});
    const auto p = b.write(dir / "T.DBF");
    auto t = openRW(dir, "T.DBF");
    std::vector<db::Bytes> seen;
    for (std::uint32_t r = 1; r <= 6; ++r) seen.push_back(t->readRecord(r));
    ASSERT_TRUE(t->markDeleted(3));
    const db::Bytes changed = " r2x";

    auto other = db::FileSystem::current().open(p, db::FileSystem::Mode::ReadWrite);
    ASSERT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(5), 1));
    // Record 5 is let go only once markDeletedAll has begun to wait for it.
    int waits = 0;
    const auto marked = [&] {
        testsupport::ScopedLockWaitObserver releaseOnWait([&] {
            if (waits++ == 0) other->unlock(db::ByteRangeLock::recordLock(5), 1);
        });
        return t->markDeletedAll(
            {{1, seen[0]}, {2, changed}, {3, seen[2]}, {5, seen[4]}, {4, seen[3]}, {4, seen[3]}});
    }();
    EXPECT_EQ(waits, 1);
    using Outcome = db::DbfTable::MarkOutcome;
    EXPECT_EQ(marked, (std::vector<Outcome>{Outcome::Marked, Outcome::Unchanged, Outcome::Unchanged,
                                            Outcome::Marked, Outcome::Marked, Outcome::Unchanged}));
    auto flags = [&] {
        std::string f;
        for (std::uint32_t r = 1; r <= 6; ++r) f += t->readRecord(r)[0];
        return f;
    };
    EXPECT_EQ(flags(), "* *** ");

    testsupport::ScopedLockTimeout shortWait(std::chrono::milliseconds(50));
    testsupport::writeFileBytes(p, b.tableBytes());
    ASSERT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(4), 1));
    EXPECT_EQ(t->markDeletedAll({{2, seen[1]}, {4, seen[3]}, {6, seen[5]}}),
              (std::vector<Outcome>{Outcome::Marked, Outcome::Busy, Outcome::Marked}));
    EXPECT_EQ(flags(), " *   *");
    other->unlock(db::ByteRangeLock::recordLock(4), 1);
    EXPECT_EQ(t->markDeletedAll({{4, seen[3]}, {6, seen[5]}}),
              (std::vector<Outcome>{Outcome::Marked, Outcome::Unchanged}));
    expectThrowsWith([&] { t->markDeletedAll({{0, seen[0]}}); }, "レコード 0 はありません");
    expectThrowsWith([&] { t->markDeletedAll({{7, seen[0]}}); }, "レコード 7 はありません");
}

// A file system that calls onWrite(offset) before each write through its files.
class WatchingFileSystem : public db::FileSystem {
  public:
    std::function<void(std::uint64_t)> onWrite;
    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        class WatchedFile : public testsupport::ForwardingFile {
          public:
            WatchedFile(std::unique_ptr<db::File> f, WatchingFileSystem& fs)
                : ForwardingFile(std::move(f)), fs_(fs) {}
            void writeAt(std::uint64_t o, db::BytesView d) override {
                if (fs_.onWrite) fs_.onWrite(o);
                inner().writeAt(o, d);
            }

          private:
            WatchingFileSystem& fs_;
        };
        return std::make_unique<WatchedFile>(real_.open(path, mode), *this);
    }

  private:
    db::FileSystem& real_ = db::FileSystem::current();
};

// Whichever way markDeletedAll takes the locks of a run (one range over the run, or one
// lock per record when another program holds a lock inside the range), every record is
// under its lock while its delete flag is written, and no lock is left behind.
TEST(DbfTableWrite, MarkDeletedAllWritesEachFlagUnderTheRecordsLock) {
    for (const std::uint32_t otherHolds : {0u, 3u}) {
        SCOPED_TRACE(otherHolds);
        testsupport::TempDir dir;
        DbfBuilder b(0x03, {{"A", 'C', 3}});
        for (const char* v : {"r1", "r2", "r3", "r4", "r5", "r6"}) b.record({v});
        const auto p = b.write(dir / "T.DBF");
        WatchingFileSystem watching;
        testsupport::ScopedFileSystem use(watching);
        auto t = openRW(dir, "T.DBF");
        std::vector<db::Bytes> seen;
        for (std::uint32_t r = 1; r <= 6; ++r) seen.push_back(t->readRecord(r));
        auto other = db::FileSystem::current().open(p, db::FileSystem::Mode::ReadWrite);
        if (otherHolds != 0) {
            ASSERT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(otherHolds), 1));
        }

        std::vector<std::uint32_t> writtenUnlocked;
        std::vector<std::uint32_t> written;
        watching.onWrite = [&](std::uint64_t offset) {
            const auto recno = static_cast<std::uint32_t>(
                (offset - t->info().headerLength) / t->info().recordLength + 1);
            written.push_back(recno);
            if (other->tryLock(db::ByteRangeLock::recordLock(recno), 1)) {
                writtenUnlocked.push_back(recno);
                other->unlock(db::ByteRangeLock::recordLock(recno), 1);
            }
        };
        using Outcome = db::DbfTable::MarkOutcome;
        EXPECT_EQ(t->markDeletedAll({{2, seen[1]}, {4, seen[3]}, {5, seen[4]}}),
                  (std::vector<Outcome>(3, Outcome::Marked)));
        watching.onWrite = nullptr;
        EXPECT_EQ(written, (std::vector<std::uint32_t>{2, 4, 5}));
        EXPECT_TRUE(writtenUnlocked.empty());
        for (std::uint32_t r = 1; r <= 6; ++r) {
            if (r == otherHolds) continue;
            EXPECT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(r), 1)) << "record " << r;
            other->unlock(db::ByteRangeLock::recordLock(r), 1);
        }
        EXPECT_TRUE(other->tryLock(db::ByteRangeLock::kHeaderLock, 1));
    }
}

// A file system whose files fail once a number of bytes has been written through them.
class FailingFileSystem : public db::FileSystem {
  public:
    explicit FailingFileSystem(std::size_t budget) : budget_(budget) {}
    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        class FailingFile : public testsupport::ForwardingFile {
          public:
            FailingFile(std::unique_ptr<db::File> f, std::size_t& budget)
                : ForwardingFile(std::move(f)), budget_(budget) {}
            void writeAt(std::uint64_t o, db::BytesView d) override {
                const std::size_t n = std::min(d.size(), budget_);
                inner().writeAt(o, d.substr(0, n));
                budget_ -= n;
                if (n < d.size()) throw db::DbError("書き込みに失敗しました (試験)");
            }

          private:
            std::size_t& budget_;
        };
        return std::make_unique<FailingFile>(real_.open(path, mode), budget_);
    }

  private:
    db::FileSystem& real_ = db::FileSystem::current();
    std::size_t budget_;
};

TEST(DbfTableWrite, AFailedWriteRaisesAndNeverCountsAnUnwrittenRecord) {
    // Memo value (512 + 4 bytes), record (11), end mark (1), header (7).
    for (std::size_t budget : {0, 100, 516, 520, 527, 530}) {
        SCOPED_TRACE(budget);
        testsupport::TempDir dir;
        const auto p = DbfBuilder(0x8B, {{"A", 'C', 1}, {"M", 'M'}}).write(dir / "T.DBF");
        std::unique_ptr<DbfTable> t;
        {
            FailingFileSystem failing(budget);
            testsupport::ScopedFileSystem use(failing);
            t = openRW(dir, "T.DBF");
            expectThrowsWith(
                [&] {
                    t->append({db::Text{"a"}, db::Text{"memo"}});
                },
                "書き込みに失敗しました");
        }
        const auto bytes = testsupport::readFileBytes(p);
        EXPECT_EQ(bytes[4], 0) << "the count must be written last";
        t.reset();
        EXPECT_EQ(openRW(dir, "T.DBF")->recordCount(), 0u);
    }
}

}  // namespace
