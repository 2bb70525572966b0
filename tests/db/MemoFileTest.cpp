// Memo files (.DBT) of both styles, built byte by byte here: reading values, the end
// markers other writers leave, damage, and appending at the end.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "MemoFile.h"

using db::MemoFile;

namespace {

// The largest single allocation made while a test watches (AllocationWatch), for the
// checks that a damaged length in a file never sizes a buffer. The operator new below
// replaces the global one for the whole test program; it records only while watched.
std::atomic<bool> gWatching{false};
std::atomic<std::size_t> gLargest{0};

struct AllocationWatch {
    AllocationWatch() {
        gLargest = 0;
        gWatching = true;
    }
    ~AllocationWatch() { gWatching = false; }
    std::size_t largest() const { return gLargest; }
};

}  // namespace

void* operator new(std::size_t n) {
    if (gWatching.load(std::memory_order_relaxed)) {
        std::size_t seen = gLargest.load();
        while (n > seen && !gLargest.compare_exchange_weak(seen, n)) {
        }
    }
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
// GCC takes the free() in a replacement operator delete for a mismatch with new once
// both are inlined into a caller; they are a matched pair by construction.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

const std::string kSig("\xFF\xFF\x08\x00", 4);  // start of every dBASE IV memo value

std::string le32(std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// A dBASE IV style memo file: header block (next free, block size) then blocks.
std::string memo4(std::uint32_t blockSize, const std::string& blocks, std::uint32_t next) {
    std::string head(blockSize < 32 ? 512 : blockSize, '\0');  // an odd size means 512
    head.replace(0, 4, le32(next));
    head[20] = static_cast<char>(blockSize & 0xFF);
    head[21] = static_cast<char>(blockSize >> 8);
    return head + blocks;
}

std::string value4(const std::string& content, std::size_t blockSize) {
    std::string v = kSig + le32(static_cast<std::uint32_t>(content.size() + 8)) + content;
    v.resize((v.size() + blockSize - 1) / blockSize * blockSize, ' ');
    return v;
}

std::unique_ptr<MemoFile> openMemo(const std::filesystem::path& p, MemoFile::Style style) {
    return MemoFile::open(p, db::FileSystem::Mode::ReadWrite, style);
}

using testsupport::expectThrowsWith;

TEST(MemoFile, DBase3ValuesEndAtTheirMarkOrAtEndOfFile) {
    testsupport::TempDir dir;
    std::string f(512, '\0');
    f.replace(0, 4, le32(4));
    std::string b1 = "double\x1Amark\x1A\x1A";  // a lone 1A inside a marked value is content
    b1.resize(512, ' ');
    std::string b2 = "single mark\x1Aleftover";
    b2.resize(512, ' ');
    f += b1 + b2 + "no mark at all";
    testsupport::writeFileBytes(dir / "M.DBT", f);
    auto m = openMemo(dir / "M.DBT", MemoFile::Style::DBase3);
    EXPECT_EQ(m->blockSize(), 512u);
    EXPECT_EQ(m->read(1, "x"), "double\x1Amark");
    EXPECT_EQ(m->read(2, "x"), "single mark");
    EXPECT_EQ(m->read(3, "x"), "no mark at all");
    expectThrowsWith([&] { m->read(4, "表 T.DBF のフィールド NOTE"); },
                     "表 T.DBF のフィールド NOTE: メモファイル M.DBT のブロック 4 "
                     "はファイルの終わりを越えています");
}

TEST(MemoFile, DBase4ValuesUseTheHeaderBlockSize) {
    struct Case {
        std::uint32_t headerSize;
        std::uint32_t used;
    };
    for (const Case c : {Case{1024, 1024}, Case{512, 512}, Case{0, 512}, Case{7, 512}}) {
        testsupport::TempDir dir;
        const std::string big(1500, 'b');
        const auto f = memo4(c.headerSize, value4("small", c.used) + value4(big, c.used), 0);
        testsupport::writeFileBytes(dir / "M.DBT", f);
        auto m = openMemo(dir / "M.DBT", MemoFile::Style::DBase4);
        EXPECT_EQ(m->blockSize(), c.used);
        EXPECT_EQ(m->read(1, "x"), "small");
        EXPECT_EQ(m->read(2, "x"), big);
    }
}

TEST(MemoFile, DamagedDBase4BlocksAreRefusedWithoutSizingABufferFromThem) {
    testsupport::TempDir dir;
    std::string noHeader(512, 'x');
    std::string tooLong = kSig + le32(5000) + "abc";
    tooLong.resize(512, ' ');
    std::string tooShort = kSig + le32(3);
    tooShort.resize(512, ' ');
    std::string huge = kSig + le32(0xFFFFFFFF) + "abc";
    huge.resize(512, ' ');
    // The last value: 8 + 1100 bytes up to the end of the file exactly (no padding), and
    // a length one byte past that.
    const std::string last = kSig + le32(8 + 1100) + std::string(1100, 'L');
    std::string onePast = kSig + le32(8 + 1100 + 1) + std::string(1100, 'L');
    const std::string blocks = noHeader + tooLong + tooShort + huge + last;
    const std::string f = memo4(512, blocks, 8);
    testsupport::writeFileBytes(dir / "M.DBT", f);
    std::string g = memo4(512, noHeader + onePast, 8);
    testsupport::writeFileBytes(dir / "P.DBT", g);
    auto m = openMemo(dir / "M.DBT", MemoFile::Style::DBase4);
    auto p = openMemo(dir / "P.DBT", MemoFile::Style::DBase4);
    EXPECT_EQ(m->read(5, "w"), std::string(1100, 'L'));

    struct Case {
        MemoFile* file;
        std::uint32_t block;
        const char* message;
    };
    const Case cases[] = {
        {m.get(), 1, "w: メモファイル M.DBT のブロック 1 が壊れています (見出しがありません)"},
        {m.get(), 2,
         "w: メモファイル M.DBT のブロック 2 の長さ 5000 がファイルの終わりを越えています"},
        {m.get(), 3, "w: メモファイル M.DBT のブロック 3 が壊れています (長さ 3)"},
        {m.get(), 4,
         "w: メモファイル M.DBT のブロック 4 の長さ 4294967295 がファイルの終わりを越えています"},
        {p.get(), 2,
         "w: メモファイル P.DBT のブロック 2 の長さ 1109 がファイルの終わりを越えています"},
        {m.get(), 9, "w: メモファイル M.DBT のブロック 9 はファイルの終わりを越えています"},
        {m.get(), 0xFFFFFFFF, "M.DBT のブロック 4294967295 はファイルの終わりを越えています"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        AllocationWatch watch;
        expectThrowsWith([&] { c.file->read(c.block, "w"); }, c.message);
        // No more than the file holds (it is under 4 KiB) is ever set aside.
        EXPECT_LT(watch.largest(), 4096u);
    }
    EXPECT_EQ(testsupport::readFileBytes(dir / "M.DBT"), f);
    EXPECT_EQ(testsupport::readFileBytes(dir / "P.DBT"), g);
}

TEST(MemoFile, DBase3TableMemoFileWrittenInDBase4StyleIsReadInItsStyle) {
    const auto ivValues = [](std::uint32_t bs) {
        return value4("first", bs) + value4(std::string(1500, 'b'), bs);
    };
    std::string text3 = "plain text\x1A\x1A";
    text3.resize(512, ' ');
    struct Case {
        const char* what;
        std::string file;
        MemoFile::Style style;
        std::uint32_t blockSize;
    };
    const Case cases[] = {
        {"values at 512", memo4(512, ivValues(512), 5), MemoFile::Style::DBase4, 512},
        {"values at the header's 1024", memo4(1024, ivValues(1024), 4), MemoFile::Style::DBase4,
         1024},
        {"header size implausible, values at 512", memo4(7, ivValues(512), 5),
         MemoFile::Style::DBase4, 512},
        // Its block 2, at 1024, starts a value too: 512 is looked at first.
        {"header says 1024, values at 512", memo4(1024, "", 5).substr(0, 512) + ivValues(512),
         MemoFile::Style::DBase4, 512},
        {"dBASE III values", memo4(0, text3, 2), MemoFile::Style::DBase3, 512},
        {"no value yet", memo4(0, "", 1), MemoFile::Style::DBase3, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        testsupport::writeFileBytes(dir / "M.DBT", c.file);
        auto m = openMemo(dir / "M.DBT", MemoFile::Style::DBase3);
        EXPECT_EQ(m->style(), c.style);
        EXPECT_EQ(m->blockSize(), c.blockSize);
        if (c.style == MemoFile::Style::DBase4) {
            EXPECT_EQ(m->read(1, "x"), "first");
            EXPECT_EQ(m->read(2, "x"), std::string(1500, 'b'));
        } else if (c.file.size() > 512) {
            EXPECT_EQ(m->read(1, "x"), "plain text");
        }
        EXPECT_EQ(testsupport::readFileBytes(dir / "M.DBT"), c.file);
    }
}

TEST(MemoFile, DBase4ValueInADBase3StyleFileIsRefused) {
    // Block 1 written in dBASE IV style but with a length past the end of the file, so
    // the file stays dBASE III style; and a dBASE IV value after a dBASE III one.
    std::string badFirst = kSig + le32(100000) + "text";
    badFirst.resize(512, ' ');
    std::string text3 = "text\x1A\x1A";
    text3.resize(512, ' ');
    struct Case {
        std::string blocks;
        std::uint32_t block;
    };
    for (const Case& c : {Case{badFirst, 1}, Case{text3 + value4("later", 512), 2}}) {
        testsupport::TempDir dir;
        const std::string f = memo4(0, c.blocks, 3);
        testsupport::writeFileBytes(dir / "M.DBT", f);
        auto m = openMemo(dir / "M.DBT", MemoFile::Style::DBase3);
        EXPECT_EQ(m->style(), MemoFile::Style::DBase3);
        expectThrowsWith([&] { m->read(c.block, "表 T.DBF のフィールド NOTE"); },
                         "表 T.DBF のフィールド NOTE: メモファイル M.DBT のブロック " +
                             std::to_string(c.block) +
                             " は dBASE IV 形式の値ですが、このメモファイルは dBASE III 形式です");
        EXPECT_EQ(testsupport::readFileBytes(dir / "M.DBT"), f);
    }
}

TEST(MemoFile, AppendsAtTheEndAndMovesTheNextFreeBlock) {
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir / "M.DBT", memo4(512, value4("old", 512), 2));
    auto m = openMemo(dir / "M.DBT", MemoFile::Style::DBase4);
    const std::string exact(504, 'e');  // with its 8 header bytes exactly one block
    const std::string binary("\0\x1A\x1A\xFF", 4);
    EXPECT_EQ(m->append(exact, "x"), 2u);
    EXPECT_EQ(m->append(std::string(513, 'z'), "x"), 3u);
    EXPECT_EQ(m->append(binary, "x"), 5u);
    const auto bytes = testsupport::readFileBytes(dir / "M.DBT");
    EXPECT_EQ(bytes.size(), 6u * 512);
    EXPECT_EQ(bytes.substr(0, 4), le32(6));
    EXPECT_EQ(bytes.substr(std::size_t{2} * 512, 8), kSig + le32(512));
    EXPECT_EQ(m->read(1, "x"), "old");
    EXPECT_EQ(m->read(2, "x"), exact);
    EXPECT_EQ(m->read(3, "x"), std::string(513, 'z'));
    EXPECT_EQ(m->read(5, "x"), binary);
}

TEST(MemoFile, AppendsDBase3ValuesWithTheirEndMark) {
    testsupport::TempDir dir;
    std::string f(512, '\0');
    f.replace(0, 4, le32(2));
    f += "first\x1A\x1A";  // a last block left short, as some writers do
    testsupport::writeFileBytes(dir / "M.DBT", f);
    auto m = openMemo(dir / "M.DBT", MemoFile::Style::DBase3);
    EXPECT_EQ(m->append("second", "x"), 2u);
    const auto bytes = testsupport::readFileBytes(dir / "M.DBT");
    EXPECT_EQ(bytes.substr(0, 4), le32(3));
    EXPECT_EQ(bytes.substr(1024, 8), "second\x1A\x1A");
    EXPECT_EQ(m->read(1, "x"), "first");
    EXPECT_EQ(m->read(2, "x"), "second");
}

TEST(MemoFile, RefusesToAppendWhenFreeSpaceIsNotAtTheEnd) {
    testsupport::TempDir dir;
    // Next free block 1, but blocks 1 and 2 are in use: a free-block chain or damage.
    const auto f = memo4(512, value4("a", 512) + value4("b", 512), 1);
    testsupport::writeFileBytes(dir / "M.DBT", f);
    auto m = openMemo(dir / "M.DBT", MemoFile::Style::DBase4);
    expectThrowsWith([&] { m->append("c", "表 T.DBF のフィールド NOTE"); },
                     "メモファイル M.DBT は空きブロックが末尾にないため追加できません");
    EXPECT_EQ(testsupport::readFileBytes(dir / "M.DBT"), f);
}

TEST(MemoFile, PointersInTheRecordMayBeZeroPaddedOrBinary) {
    testsupport::TempDir dir;
    testsupport::DbfBuilder(0x8B, {{"A", 'M'}, {"B", 'M', 4}})
        .record({"one", testsupport::Cell::raw(le32(0))})
        .write(dir / "T.DBF");
    // Point A with zero padding at block 1, B in binary at block 1 as well.
    auto bytes = testsupport::readFileBytes(dir / "T.DBF");
    const std::size_t rec = 32 + 2 * 32 + 1;
    bytes.replace(rec + 1, 10, "0000000001");
    bytes.replace(rec + 11, 4, le32(1));
    testsupport::writeFileBytes(dir / "T.DBF", bytes);
    auto t = db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadOnly);
    const auto r = t->readRecord(1);
    EXPECT_EQ(t->decode(0, r), db::Value(db::Text{"one"}));
    EXPECT_EQ(t->decode(1, r), db::Value(db::Text{"one"}));
}

TEST(MemoFile, MissingOrShortMemoFilesNameTableFieldAndFile) {
    testsupport::TempDir dir;
    testsupport::DbfBuilder(0x8B, {{"NOTE", 'M'}})
        .record({"first"})
        .record({testsupport::Cell::raw("        99")})
        .write(dir / "T.DBF");
    {
        auto t = db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadOnly);
        expectThrowsWith([&] { t->decode(0, t->readRecord(2)); },
                         "表 T.DBF のフィールド NOTE: メモファイル T.DBT のブロック 99 "
                         "はファイルの終わりを越えています");
    }  // closed first: Windows removes no file that is open
    std::filesystem::remove(dir / "T.DBT");
    auto t2 = db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadOnly);
    expectThrowsWith([&] { t2->decode(0, t2->readRecord(1)); },
                     "表 T.DBF のフィールド NOTE: メモファイル T.DBT がありません");
}

}  // namespace
