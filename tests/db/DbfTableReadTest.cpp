// Reading tables written by an independent builder: every type at every level, file-name
// case, language drivers, refusals and damaged files.

#include <gtest/gtest.h>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"

using db::DbfTable;
using db::Value;
using testsupport::Cell;
using testsupport::DbfBuilder;

namespace {

std::vector<std::vector<Value>> readAll(DbfTable& t) {
    std::vector<std::vector<Value>> rows;
    t.scan([&](std::uint32_t, db::BytesView r) {
        std::vector<Value> row;
        for (std::size_t i = 0; i < t.fields().size(); ++i) row.push_back(t.decode(i, r));
        rows.push_back(std::move(row));
        return true;
    });
    return rows;
}

std::unique_ptr<DbfTable> openRead(const testsupport::TempDir& dir, const std::string& name) {
    return DbfTable::open(dir.path(), name, DbfTable::Access::ReadOnly);
}

using testsupport::expectThrowsWith;

void patch(const std::filesystem::path& p, std::size_t at, const std::string& bytes) {
    auto s = testsupport::readFileBytes(p);
    s.replace(at, bytes.size(), bytes);
    testsupport::writeFileBytes(p, s);
}

const Value kNull{};

TEST(DbfTableRead, Level3WithMemo) {
    testsupport::TempDir dir;
    DbfBuilder(0x83, {{"NAME", 'C', 10},
                      {"PRICE", 'N', 8, 2},
                      {"QTY", 'N', 20},
                      {"OK", 'L'},
                      {"DAY", 'D'},
                      {"NOTE", 'M'}})
        .languageDriver(0)
        .record({"\x93\x8C\x8B\x9E", "-12.50", "42", "T", "20240229", "line1\r\nline2"})
        .record({Cell::null(), Cell::null(), Cell::null(), "?", Cell::null(), Cell::null()}, true)
        .record({Cell::raw(std::string("AB\0\0 ", 5)), "1.5e3", "10000000000000000000", "n",
                 "00000000", ""})
        .write(dir / "T3.DBF");
    auto t = openRead(dir, "T3.DBF");
    EXPECT_EQ(t->info().level, 3);
    EXPECT_EQ(t->info().codepage, "cp932");
    EXPECT_EQ(t->recordCount(), 3u);
    const auto rows = readAll(*t);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0],
              (std::vector<Value>{db::Text{"\x93\x8C\x8B\x9E"}, -12.5, std::int64_t{42}, true,
                                  db::Date{2024, 2, 29}, db::Text{"line1\r\nline2"}}));
    for (const auto& v : rows[1]) EXPECT_EQ(v, kNull);
    EXPECT_TRUE(DbfTable::isDeleted(t->readRecord(2)));
    EXPECT_FALSE(DbfTable::isDeleted(t->readRecord(1)));
    // NULs trimmed, exponent accepted, an integer beyond 64 bits becomes a double when one
    // holds it exactly (others are refused: NumberTextTest).
    EXPECT_EQ(rows[2], (std::vector<Value>{db::Text{"AB"}, 1500.0, 1e19, false, kNull, kNull}));
}

TEST(DbfTableRead, Level5WithBinaryAndOleMemos) {
    testsupport::TempDir dir;
    const std::string gif("GIF87a\x00\x01\x1A\x1A\xFF", 11);
    DbfBuilder(0x8B,
               {{"NAME", 'C', 4}, {"F", 'F', 10, 3}, {"NOTE", 'M'}, {"PIC", 'B'}, {"OBJ", 'G'}})
        .memoBlockSize(1024)
        .record({"abcd", "3.250", std::string(3000, 'x'), gif, "ole"})
        .write(dir / "T5.DBF");
    auto t = openRead(dir, "T5.DBF");
    EXPECT_EQ(t->info().level, 5);
    const auto rows = readAll(*t);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<Value>{db::Text{"abcd"}, 3.25, db::Text{std::string(3000, 'x')},
                                           db::Blob{gif}, db::Blob{"ole"}}));
}

TEST(DbfTableRead, Level7AllTypes) {
    testsupport::TempDir dir;
    // 2000-01-01 00:00:00 as a real dBASE 7 file stores it.
    const std::string ts2000("\x42\xCC\xAF\xC1\x11\x70\x00\x00", 8);
    DbfBuilder(0x8C, {{"Name Mixed", 'C', 6},
                      {"N", 'N', 6, 1},
                      {"LONG", 'I'},
                      {"AUTO", '+'},
                      {"DBL", 'O'},
                      {"TS", '@'},
                      {"NOTE", 'M'},
                      {"BIN", 'B'},
                      {"L", 'L'},
                      {"D", 'D'}})
        .languageDriverName("DB932JP0")
        .record(
            {"x", "-0.5", "-392049", "1", "180.6", Cell::raw(ts2000), "m", "b", "Y", "19991231"})
        .record({Cell::null(), Cell::null(), Cell::null(), Cell::null(), Cell::null(), Cell::null(),
                 Cell::null(), Cell::null(), Cell::null(), Cell::null()})
        .record({"y", "0", "0", "2147483647", "-1e-300", Cell::raw(ts2000), "", "", "f", ""})
        .write(dir / "T7.DBF");
    auto t = openRead(dir, "T7.DBF");
    EXPECT_EQ(t->info().level, 7);
    EXPECT_EQ(t->info().languageDriverName, "DB932JP0");
    EXPECT_EQ(t->info().codepage, "cp932");
    ASSERT_TRUE(t->fieldIndex("name mixed"));
    const auto rows = readAll(*t);
    ASSERT_EQ(rows.size(), 3u);
    const db::DateTime midnight2000{{2000, 1, 1}, 0, 0, 0, 0};
    EXPECT_EQ(rows[0], (std::vector<Value>{db::Text{"x"}, -0.5, std::int64_t{-392049},
                                           std::int64_t{1}, 180.6, midnight2000, db::Text{"m"},
                                           db::Blob{"b"}, true, db::Date{1999, 12, 31}}));
    for (const auto& v : rows[1]) EXPECT_EQ(v, kNull);
    EXPECT_EQ(rows[2],
              (std::vector<Value>{db::Text{"y"}, 0.0, std::int64_t{0}, std::int64_t{2147483647},
                                  -1e-300, midnight2000, kNull, kNull, false, kNull}));
}

TEST(DbfTableRead, OpensNamesCaseInsensitivelyWithTheirMemoFile) {
    testsupport::TempDir dir;
    DbfBuilder(0x8B, {{"MS_MEMO", 'M'}}).record({"memo text"}).write(dir / "master.dbf");
    ASSERT_TRUE(std::filesystem::exists(dir / "master.dbt"));
    auto t = openRead(dir, "MASTER.DBF");
    EXPECT_EQ(t->fileName(), "master.dbf");
    EXPECT_EQ(t->decode(0, t->readRecord(1)), Value(db::Text{"memo text"}));
    expectThrowsWith([&] { openRead(dir, "JOSEKI.DBF"); }, "JOSEKI.DBF が見つかりません");
    expectThrowsWith([&] { openRead(dir, "sub/master.dbf"); }, "ファイル名ではありません");
}

TEST(DbfTableRead, CodePageFromLanguageDriver) {
    struct Case {
        std::uint8_t version;
        std::uint8_t ldid;
        const char* ldName;
        const char* codepage;
        int level;
    };
    const Case cases[] = {
        {0x03, 0x13, "", "cp932", 5},       {0x03, 0x56, "", "cp932", 5},
        {0x03, 0x57, "", "cp1252", 5},      {0x03, 0x00, "", "cp932", 3},
        {0x8B, 0x65, "", "cp866", 5},       {0x83, 0xC9, "", "cp1251", 3},
        {0x03, 0x4D, "", "cp936", 5},       {0x8B, 0x01, "", "cp437", 5},
        {0x04, 0, "DBWINWE0", "cp1252", 7}, {0x8C, 0, "DB866RU0", "cp866", 7},
        {0x04, 0, "DB932JP1", "cp932", 7},  {0x04, 0, "", "cp932", 7},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        DbfBuilder(c.version, {{"A", 'C', 1}})
            .languageDriver(c.ldid)
            .languageDriverName(c.ldName)
            .write(dir / "T.DBF");
        auto t = openRead(dir, "T.DBF");
        EXPECT_EQ(t->info().codepage, c.codepage) << int(c.ldid) << " " << c.ldName;
        EXPECT_EQ(t->info().level, c.level) << int(c.version) << " " << int(c.ldid);
    }
}

TEST(DbfTableRead, RefusesOtherFormats) {
    struct Case {
        std::size_t at;
        std::string bytes;
        const char* message;
    };
    const Case cases[] = {
        {0, "\x30", "FoxPro"},           {0, "\xF5", "FoxPro"},           {0, "\x02", "FoxPro"},
        {0, "\x0D", "対応していません"}, {0, "\x43", "対応していません"}, {15, "\x01", "暗号化"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const auto p = DbfBuilder(0x03, {{"A", 'C', 1}}).record({"x"}).write(dir / "T.DBF");
        patch(p, c.at, c.bytes);
        expectThrowsWith([&] { openRead(dir, "T.DBF"); }, c.message);
    }
}

TEST(DbfTableRead, DamagedHeadersGiveClearErrors) {
    struct Case {
        const char* what;
        std::size_t at;
        std::string bytes;
        const char* message;
    };
    // One C5 field: header length 65, record length 6.
    const Case cases[] = {
        {"header length past end", 8, std::string("\xFF\x7F", 2), "ヘッダ長"},
        {"header length too short", 8, std::string("\x10\x00", 2), "ヘッダ長"},
        {"record length too small", 10, std::string("\x05\x00", 2), "レコード長 5"},
        {"zero field width", 48, std::string("\x00", 1), "幅 0"},
        {"unknown type", 43, "T", "型 'T'"},
        {"level-7 type at level 3", 43, "I", "型 'I'"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        const auto p = DbfBuilder(0x03, {{"A", 'C', 5}}).record({"x"}).write(dir / "T.DBF");
        patch(p, c.at, c.bytes);
        SCOPED_TRACE(c.what);
        expectThrowsWith([&] { openRead(dir, "T.DBF"); }, c.message);
    }
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir / "T.DBF", std::string("\x03\x7C\x01\x01", 4));
    expectThrowsWith([&] { openRead(dir, "T.DBF"); }, "ヘッダが短すぎます");
}

TEST(DbfTableRead, HeaderLengthNotTerminatorLocatesRecords) {
    testsupport::TempDir dir;
    // A descriptor-area terminator followed by one extra byte, as some writers leave.
    auto bytes = DbfBuilder(0x03, {{"A", 'C', 3}}).record({"abc"}).record({"def"}).tableBytes();
    bytes.insert(65, 1, '\0');
    bytes[8] = 66;
    testsupport::writeFileBytes(dir / "T.DBF", bytes);
    auto t = openRead(dir, "T.DBF");
    const auto rows = readAll(*t);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1][0], Value(db::Text{"def"}));
}

TEST(DbfTableRead, CountIsClampedToTheFileAndReadAfresh) {
    testsupport::TempDir dir;
    const auto p = DbfBuilder(0x03, {{"A", 'C', 3}})
                       .record({"abc"})
                       .record({"def"})
                       .record({"ghi"})
                       .write(dir / "T.DBF");
    auto t = openRead(dir, "T.DBF");
    EXPECT_EQ(t->recordCount(), 3u);
    patch(p, 4, std::string("\x00\x00\x01\x00", 4));  // count 65536, far past the end
    EXPECT_EQ(t->recordCount(), 3u);
    // Truncated in the middle of record 3: only whole records are read.
    std::filesystem::resize_file(p, 33 + 32 + 4 * 2 + 2);
    EXPECT_EQ(t->recordCount(), 2u);
    EXPECT_EQ(readAll(*t).size(), 2u);
    expectThrowsWith([&] { t->readRecord(3); }, "レコード 3 はありません");
    expectThrowsWith([&] { t->readRecord(0); }, "レコード 0 はありません");
}

TEST(DbfTableRead, ScanCrossesBlocksInOrderAndStopsOnRequest) {
    testsupport::TempDir dir;
    DbfBuilder b(0x03, {{"ID", 'N', 7}, {"PAD", 'C', 250}, {"PAD2", 'C', 250}});
    const std::uint32_t n = 2500;  // about 1.2 MiB of records: more than one read block
    for (std::uint32_t i = 1; i <= n; ++i) b.record({std::to_string(i), "p", "q"});
    b.write(dir / "BIG.DBF");
    auto t = openRead(dir, "BIG.DBF");
    std::uint32_t seen = 0;
    t->scan([&](std::uint32_t recno, db::BytesView r) {
        ++seen;
        EXPECT_EQ(recno, seen);
        EXPECT_EQ(t->decode(0, r), Value(std::int64_t{recno}));
        return true;
    });
    EXPECT_EQ(seen, n);
    seen = 0;
    t->scan([&](std::uint32_t, db::BytesView) { return ++seen < 10; });
    EXPECT_EQ(seen, 10u);
}

TEST(DbfTableRead, BadValuesNameTheField) {
    struct Case {
        testsupport::ColumnSpec column;
        std::string raw;
        const char* message;
    };
    const Case cases[] = {
        {{"AMOUNT", 'N', 6, 0}, "**** ", "AMOUNT: 数値として読めない値です"},
        {{"AMOUNT", 'N', 8, 2}, "1,200.00", "AMOUNT: 数値として読めない値です"},
        {{"AMOUNT", 'F', 6, 0}, "1e", "AMOUNT: 数値として読めない値です"},
        {{"DAY", 'D', 0, 0}, "20230230", "DAY: 日付として正しくない値です"},
        {{"DAY", 'D', 0, 0}, "2023-1-1", "DAY: 日付として読めない値です"},
        {{"FLAG", 'L', 0, 0}, "X", "FLAG: 論理値として読めない値です"},
        {{"NOTE", 'M', 0, 0}, "       1x ", "NOTE: メモのブロック番号が数字ではありません"},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        DbfBuilder(0x03, {c.column}).record({Cell::raw(c.raw)}).write(dir / "T.DBF");
        auto t = openRead(dir, "T.DBF");
        expectThrowsWith([&] { t->decode(0, t->readRecord(1)); },
                         std::string("表 T.DBF のフィールド ") + c.message);
    }
}

}  // namespace
