// Reading tables written by an independent builder: every type at every level, file-name
// case, language drivers, refusals and damaged files.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "ForwardingFile.h"
#include "PutLittleEndian.h"
#include "ScopedFileSystem.h"
#include "SqlExecutor.h"
#include "SqlParser.h"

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

TEST(DbfTableRead, Level3TableWithADBase4StyleMemoFile) {
    // A 0x83 table whose .DBT a later program wrote in dBASE IV style: its values are read
    // without their 8-byte headers, at the memo file's block size.
    for (const int blockSize : {512, 1024}) {
        SCOPED_TRACE(blockSize);
        testsupport::TempDir dir;
        const std::string longText(3000, 'x');
        const auto p = DbfBuilder(0x8B, {{"NAME", 'C', 4}, {"NOTE", 'M'}})
                           .memoBlockSize(blockSize)
                           .record({"a", "first\r\nmemo"})
                           .record({"b", Cell::null()})
                           .record({"c", longText})
                           .write(dir / "T.DBF");
        patch(p, 0, "\x83");
        const std::string table = testsupport::readFileBytes(p);
        const std::string memo = testsupport::readFileBytes(dir / "T.DBT");
        auto t = openRead(dir, "T.DBF");
        EXPECT_EQ(t->info().level, 3);
        EXPECT_EQ(readAll(*t),
                  (std::vector<std::vector<Value>>{{db::Text{"a"}, db::Text{"first\r\nmemo"}},
                                                   {db::Text{"b"}, kNull},
                                                   {db::Text{"c"}, db::Text{longText}}}));
        EXPECT_EQ(testsupport::readFileBytes(p), table);
        EXPECT_EQ(testsupport::readFileBytes(dir / "T.DBT"), memo);
    }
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

// The header length must end where the field descriptors do: otherwise every record would
// be read some bytes off. Tables shaped like the host's register: 33 fields, so the 0x0D
// terminator lies at byte 1088 and record 1 starts at 1089.
TEST(DbfTableRead, HeaderLengthMustEndAtTheFieldTerminator) {
    std::vector<testsupport::FieldDescriptor> fields;
    for (int i = 1; i <= 33; ++i) fields.push_back({"F" + std::to_string(100 + i), 'C', 2});
    const auto table = [&](std::uint8_t version) {
        DbfBuilder b(version, fields);
        for (const char* first : {"a1", "b2", "c3"}) {
            std::vector<Cell> cells(33, Cell("zz"));
            cells[0] = first;
            b.record(cells);
        }
        return b.tableBytes();
    };
    using Change = std::function<void(std::string&)>;
    const auto length = [](unsigned n) -> Change {
        return [n](std::string& b) { testsupport::put16(b, 8, n); };
    };
    // Bytes put between the terminator and record 1, the header length grown to match.
    const auto afterTerminator = [](const std::string& bytes) -> Change {
        return [bytes](std::string& b) {
            const unsigned headerLength = static_cast<unsigned char>(b[8]) |
                                          static_cast<unsigned>(static_cast<unsigned char>(b[9]))
                                              << 8;
            b.insert(headerLength, bytes);
            testsupport::put16(b, 8, headerLength + static_cast<unsigned>(bytes.size()));
        };
    };
    const auto terminator = [](const std::string& by) -> Change {
        return [by](std::string& b) {
            b.replace(1088, 1, by);
            testsupport::put16(b, 8, 1088 + static_cast<unsigned>(by.size()));
        };
    };
    const std::string ends = "フィールド定義の終わり";
    const struct {
        const char* what;
        std::uint8_t version;
        Change change;
        std::string refused;  // part of the message; empty: record 1 is read as written
    } cases[] = {
        {"as written (level 5)", 0x8B, [](std::string&) {}, ""},
        {"as written (0x03)", 0x03, [](std::string&) {}, ""},
        {"one byte past the terminator", 0x8B, length(1090),
         "ヘッダ長 1090 が" + ends + " 1089 と"},
        {"the terminator left out", 0x8B, length(1088), "ヘッダ長 1088 が" + ends + " 1089 と"},
        {"inside the 4th descriptor", 0x8B, length(127), "ヘッダ長 127 が" + ends + "と合いません"},
        {"inside the 8th descriptor", 0x8B, length(255), "ヘッダ長 255 が" + ends + "と"},
        {"at the end of the 7th descriptor", 0x8B, length(256), "ヘッダ長 256 が" + ends + "と"},
        {"one byte into the 33rd descriptor", 0x8B, length(1057), "ヘッダ長 1057 が" + ends + "と"},
        {"0x03: one byte past the terminator", 0x03, length(1090), "ヘッダ長 1090 が" + ends},
        // dBASE III writers leave a NUL after the terminator (seven sample tables, all
        // 0x03); no other level shows it.
        {"0x03: a NUL after the terminator", 0x03, afterTerminator(std::string(1, '\0')), ""},
        {"level 5: a NUL after the terminator", 0x8B, afterTerminator(std::string(1, '\0')),
         "ヘッダ長 1090 が" + ends + " 1089 と"},
        {"0x03: a blank after the terminator", 0x03, afterTerminator(" "), "ヘッダ長 1090 が"},
        {"0x03: two NULs after the terminator", 0x03, afterTerminator(std::string(2, '\0')),
         "ヘッダ長 1091 が"},
        // Other programs' tables without a terminator: the length alone says where the
        // records start, and the byte there starts a record.
        {"the terminator a NUL", 0x8B, terminator(std::string(1, '\0')), ""},
        {"the terminator a line feed", 0x8B, terminator("\n"), ""},
        {"no terminator", 0x8B, terminator(""), ""},
        {"the terminator a blank", 0x8B, terminator(" "), "ヘッダ長 1089 が" + ends + "と"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        std::string bytes = table(c.version);
        c.change(bytes);
        testsupport::writeFileBytes(dir / "T.DBF", bytes);
        if (!c.refused.empty()) {
            expectThrowsWith([&] { openRead(dir, "T.DBF"); },
                             "表 T.DBF は壊れています: " + c.refused);
            continue;
        }
        auto t = openRead(dir, "T.DBF");
        const auto rows = readAll(*t);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0][0], Value(db::Text{"a1"}));
        EXPECT_EQ(rows[2][32], Value(db::Text{"zz"}));
    }
}

// Level 7: the field properties (dBASE 7's custom properties, constraints) may follow the
// terminator, padded to whole 512-byte blocks (both level-7 samples that have them: 250
// and 61 bytes in a 512-byte block ending in 0x1A); their own header gives their size.
TEST(DbfTableRead, Level7HeaderMayHoldFieldProperties) {
    const std::string plain =
        DbfBuilder(0x04, {{"NAME", 'C', 4}, {"N", 'N', 3}}).record({"abcd", "12"}).tableBytes();
    const std::size_t end = 68 + 2 * 48 + 1;  // after the terminator
    ASSERT_EQ(plain[end - 1], '\x0D');
    const auto withProperties = [&](unsigned size, std::size_t padded) {
        std::string block(padded, '\0');
        if (padded >= 16) {
            testsupport::put16(block, 0, 1);      // one standard property
            testsupport::put16(block, 2, 16);     // from byte 16
            testsupport::put16(block, 14, size);  // the properties' size
            block.back() = '\x1A';
        }
        std::string b = plain;
        b.insert(end, block);
        testsupport::put16(b, 8, static_cast<unsigned>(end + padded));
        return b;
    };
    const struct {
        const char* what;
        std::string bytes;
        std::string refused;
    } cases[] = {
        {"none", plain, ""},
        {"61 bytes in a block", withProperties(61, 512), ""},
        {"512 bytes in a block", withProperties(512, 512), ""},
        {"600 bytes in two blocks", withProperties(600, 1024), ""},
        {"600 bytes in one block", withProperties(600, 512), "ヘッダ長 677 が"},
        {"61 bytes, the length one short", withProperties(61, 511), "ヘッダ長 676 が"},
        {"a size below the properties' header", withProperties(8, 512), "ヘッダ長 677 が"},
        {"a NUL after the terminator", withProperties(0, 1), "ヘッダ長 166 が"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        testsupport::writeFileBytes(dir / "T.DBF", c.bytes);
        if (!c.refused.empty()) {
            expectThrowsWith([&] { openRead(dir, "T.DBF"); }, c.refused);
            continue;
        }
        auto t = openRead(dir, "T.DBF");
        const auto rows = readAll(*t);
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0][0], Value(db::Text{"abcd"}));
        EXPECT_EQ(rows[0][1], Value(std::int64_t{12}));
    }
}

TEST(DbfTableRead, FileTooShortForItsCountIsRefusedLongerIsNot) {
    // One C3 field: header 65 bytes, records of 4; three records and the 1A end mark.
    const std::string whole = DbfBuilder(0x03, {{"A", 'C', 3}})
                                  .record({"abc"})
                                  .record({"def"})
                                  .record({"ghi"})
                                  .tableBytes();
    ASSERT_EQ(whole.size(), 65u + 3 * 4 + 1);
    const auto count = [&](std::uint32_t n) {
        std::string b = whole;
        for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
        std::uint32_t counted;
        std::uint32_t inFile;  // records wholly in the file
    };
    const Case cases[] = {
        {"last record cut short", whole.substr(0, 65 + 2 * 4 + 2), 3, 2},
        {"last record missing", whole.substr(0, 65 + 2 * 4), 3, 2},
        {"only the header", whole.substr(0, 65), 3, 0},
        {"count far past the end", count(65536), 65536, 3},
        {"count one past the end", count(4), 4, 3},
        // A file holding more than its count is fine.
        {"no end mark", whole.substr(0, 65 + 3 * 4), 3, 3},
        {"bytes after the end mark", whole + "left over", 3, 3},
        {"records after the count", count(2), 2, 2},
        {"empty table", count(0).substr(0, 65), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const auto p = dir / "T.DBF";
        testsupport::writeFileBytes(p, whole);
        auto t = openRead(dir, "T.DBF");
        ASSERT_EQ(t->recordCount(), 3u);
        testsupport::writeFileBytes(p, c.bytes);  // the count is read afresh
        const auto inFile = t->recordsInFile();
        EXPECT_EQ(inFile.counted, c.counted);
        EXPECT_EQ(inFile.whole, c.inFile);
        std::uint32_t visited = 0;
        const auto scan = [&] {
            t->scan([&](std::uint32_t, db::BytesView) { return ++visited > 0; });
        };
        const auto select = [&] {
            db::SqlExecutor(dir.path())
                .select(db::SqlParser::parse("SELECT * FROM 'T.DBF' WHERE A IN ('abc')"));
        };
        if (c.inFile < c.counted) {
            const std::string message =
                "表 T.DBF は壊れています: ヘッダのレコード数 " + std::to_string(c.counted) +
                " にファイルの大きさが足りません (レコード " + std::to_string(c.inFile) + " 件分)";
            expectThrowsWith([&] { t->recordCount(); }, message);
            expectThrowsWith(scan, message);
            EXPECT_EQ(visited, 0u);
            expectThrowsWith([&] { t->readRecord(1); }, message);
            expectThrowsWith(select, message);
            EXPECT_EQ(testsupport::readFileBytes(p), c.bytes);
        } else {
            EXPECT_EQ(t->recordCount(), c.counted);
            scan();
            EXPECT_EQ(visited, c.counted);
            if (c.counted > 0) {
                EXPECT_EQ(
                    t->decode(0, t->readRecord(c.counted)),
                    Value(db::Text{
                        std::string("abc def ghi").substr(std::size_t{4} * (c.counted - 1), 3)}));
            }
            expectThrowsWith([&] { t->readRecord(c.counted + 1); },
                             "レコード " + std::to_string(c.counted + 1) + " はありません");
        }
    }
}

// A file that loses its end while a scan reads it: its size is the whole file's until
// the first record is read; its bytes from cut on are never there. Wraps the file system
// current when it is made.
class CutWhileRead : public db::FileSystem {
  public:
    explicit CutWhileRead(std::uint64_t cut) : real_(db::FileSystem::current()), cut_(cut) {}
    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        return std::make_unique<Cut>(real_.open(path, mode), *this);
    }

  private:
    class Cut : public testsupport::ForwardingFile {
      public:
        Cut(std::unique_ptr<db::File> file, CutWhileRead& owner)
            : ForwardingFile(std::move(file)), owner_(owner) {}
        std::size_t readInto(std::uint64_t o, char* data, std::size_t n) override {
            owner_.readStarted_ = true;
            if (o >= owner_.cut_) return 0;
            return inner().readInto(o, data, std::min<std::uint64_t>(n, owner_.cut_ - o));
        }
        std::uint64_t size() override { return owner_.readStarted_ ? owner_.cut_ : inner().size(); }

      private:
        CutWhileRead& owner_;
    };

    db::FileSystem& real_;
    std::uint64_t cut_;
    std::atomic<bool> readStarted_{false};
};

TEST(DbfTableRead, FileCutShortDuringAScanIsRefused) {
    testsupport::TempDir dir;
    DbfBuilder b(0x03, {{"ID", 'N', 7}, {"PAD", 'C', 250}, {"PAD2", 'C', 250}});
    const std::uint32_t n = 2500;  // about 1.2 MiB of records: more than one read block
    for (std::uint32_t i = 1; i <= n; ++i) b.record({std::to_string(i), "p", "q"});
    b.write(dir / "BIG.DBF");
    const std::uint64_t recLen = 1 + 7 + 250 + 250, header = 32 + 3 * 32 + 1;
    const std::uint32_t kept = 2300;  // records wholly before the cut, past the first block
    CutWhileRead cut(header + kept * recLen + 100);
    testsupport::ScopedFileSystem use(cut);
    auto t = openRead(dir, "BIG.DBF");
    std::uint32_t visited = 0;
    expectThrowsWith(
        [&] {
            t->scan([&](std::uint32_t recno, db::BytesView) {
                EXPECT_EQ(recno, visited + 1);
                ++visited;
                return true;
            });
        },
        "表 BIG.DBF は読んでいる間に短くなりました: レコード数 2500 "
        "にファイルの大きさが足りません");
    EXPECT_EQ(visited, kept);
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

// Listed records are read run by run: they come in the list's order, and a record out of
// range or cut short is reported after the records listed before it were visited.
TEST(DbfTableRead, ListedRecordsComeInOrderAndFailuresWhereTheyLie) {
    testsupport::TempDir dir;
    DbfBuilder b(0x03, {{"ID", 'N', 7}, {"PAD", 'C', 250}, {"PAD2", 'C', 250}});
    const std::uint32_t n = 6000;
    for (std::uint32_t i = 1; i <= n; ++i) b.record({std::to_string(i), "p", "q"});
    b.write(dir / "BIG.DBF");
    const std::uint64_t recLen = 1 + 7 + 250 + 250, header = 32 + 3 * 32 + 1;
    // Runs of neighbours, gaps too wide to read through, and a record listed twice.
    std::vector<std::uint32_t> listed;
    for (std::uint32_t i = 1; i <= n; ++i)
        if (i % 7 != 0 && (i / 100) % 5 != 3) listed.push_back(i);
    listed.insert(listed.begin() + 2000, listed[2000]);
    ASSERT_GT(listed.size(), 4000u);

    struct Case {
        const char* what;
        std::vector<std::uint32_t> recnos;
        std::uint64_t cutAt;  // where the file ends once reading starts; 0: whole
        std::size_t visits;   // records visited before the failure
        std::string failure;  // empty: none
    };
    std::vector<std::uint32_t> pastTheEnd = listed;
    pastTheEnd.push_back(n + 1000);  // too far from the others to be read with them
    const std::uint64_t cutRecord = listed[3500];
    const auto beforeCut = static_cast<std::size_t>(
        std::lower_bound(listed.begin(), listed.end(), cutRecord) - listed.begin());
    const Case cases[] = {
        {"whole", listed, 0, listed.size(), ""},
        {"a record past the count", pastTheEnd, 0, listed.size(),
         "表 BIG.DBF にレコード 7000 はありません (レコード数 6000)"},
        {"the file cut short while read", listed, header + (cutRecord - 1) * recLen + 10, beforeCut,
         "表 BIG.DBF のレコード " + std::to_string(cutRecord) + " が途中で切れています"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CutWhileRead cut(c.cutAt != 0 ? c.cutAt : UINT64_MAX);
        testsupport::ScopedFileSystem use(cut);
        auto t = openRead(dir, "BIG.DBF");
        std::vector<std::uint32_t> visited;
        const auto read = [&] {
            t->readRecords(c.recnos, [&](std::uint32_t recno, db::BytesView r) {
                ASSERT_EQ(t->decode(0, r), Value(std::int64_t{recno}));
                visited.push_back(recno);
            });
        };
        if (c.failure.empty()) {
            read();
        } else {
            expectThrowsWith(read, c.failure);
        }
        ASSERT_EQ(visited.size(), c.visits);
        EXPECT_TRUE(std::equal(visited.begin(), visited.end(), c.recnos.begin()));
    }
}

TEST(DbfTableRead, BadValuesNameTheField) {
    struct Case {
        testsupport::FieldDescriptor column;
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
