// dbfdump --check-index: every key of every tag checked against its record, and the tree's
// structure; each disagreement named by tag, record and the keys expected and found.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "FileLookup.h"
#include "IndexChecker.h"
#include "IndexFixture.h"
#include "MdxIndex.h"
#include "MdxLayout.h"
#include "MdxTagDef.h"
#include "PathText.h"
#include "PutLittleEndian.h"
#include "ToolRun.h"

namespace {

using testsupport::Cell;

const std::vector<db::MdxTagDef> kTags = {
    {"ID", "ID", "", 'C', 4, false, false},
    {"AMT", "AMOUNT", "", 'N', 12, false, false},
    {"DAY", "DAY", "", 'D', 8, false, false},
    {"RID", "ID", "", 'C', 4, false, true},
    {"UID", "ID", "", 'C', 4, true, false},
    {"LIVE", "ID", ".NOT. DELETED()", 'C', 4, false, false},
};

// T.DBF of five records (record 5 repeats record 2's ID; record 4 is deleted) and rows
// more after them, written without touching T.MDX.
testsupport::DbfBuilder table(int more = 0) {
    testsupport::DbfBuilder b(0x03, {{"ID", 'C', 4}, {"AMOUNT", 'N', 6}, {"DAY", 'D'}});
    b.record({"A1", "3", "20240101"});
    b.record({"B2", "7", "20240102"});
    b.record({"C3", "3", "20240103"});
    b.record({"D4", "9", "20240104"}, true);
    b.record({"B2", "11", "20240105"});
    for (int i = 0; i < more; ++i) b.record({"F" + std::to_string(6 + i), "1", "20240106"});
    return b;
}

// T.DBF and T.MDX, holding every key of kTags as the tags should.
std::filesystem::path indexedTable(const testsupport::TempDir& dir) {
    auto path = table().write(dir / "T.DBF");
    testsupport::writeProductionIndex(path, kTags);
    return path;
}

// The file offset of the key of record's entry in tag.
std::size_t keyOffset(const std::filesystem::path& mdx, const std::string& tagName,
                      std::uint32_t record) {
    db::MdxIndex index = db::MdxIndex::open(mdx);
    for (const db::MdxTag& tag : index.tags()) {
        if (tag.name != tagName) continue;
        std::size_t offset = 0;
        index.forEachEntry(tag, [&](const db::MdxIndex::LeafEntry& e) {
            if (e.record == record)
                offset = std::size_t{e.page} * db::MdxLayout::kPage +
                         db::MdxLayout::Node::kEntries + std::size_t{e.slot} * tag.itemLength +
                         db::MdxLayout::Node::kPointer;
        });
        if (offset != 0) return offset;
    }
    throw std::runtime_error("no entry for record " + std::to_string(record) + " in " + tagName);
}

// Changes the index's bytes at offset (from keyOffset) by change.
void patch(const std::filesystem::path& mdx, std::size_t offset,
           const std::function<void(std::string& bytes, std::size_t at)>& change) {
    std::string bytes = testsupport::readFileBytes(mdx);
    change(bytes, offset);
    testsupport::writeFileBytes(mdx, bytes);
}

std::string checked(const std::filesystem::path& path, IndexChecker::Outcome& outcome) {
    std::ostringstream out;
    outcome = IndexChecker::check(path, out);
    return out.str();
}

TEST(IndexCheckerTest, AnIndexHoldingEveryKeyAgreesTagByTag) {
    testsupport::TempDir dir;
    const auto path = indexedTable(dir);
    IndexChecker::Outcome outcome;
    EXPECT_EQ(checked(path, outcome),
              "表 T.DBF (レコード 5 件) と索引 T.MDX (タグ 6 個) を照らし合わせます\n"
              "  タグ ID: キー 5 件、表と一致しています\n"
              "  タグ AMT: キー 5 件、表と一致しています\n"
              "  タグ DAY: キー 5 件、表と一致しています\n"
              "  タグ RID: キー 5 件、表と一致しています\n"
              "  タグ UID: キー 4 件、表と一致しています\n"
              "  タグ LIVE: キー 4 件、表と一致しています\n"
              "索引 T.MDX は表 T.DBF と一致しています\n");
    EXPECT_TRUE(outcome.passed());
}

// Each damage is named by tag, record and the keys expected and found, whether or not the
// tree's structure still holds (a key changed in place keeping the tag's order does not).
TEST(IndexCheckerTest, EachDisagreementIsNamed) {
    using Damage =
        std::function<void(const std::filesystem::path& dbf, const std::filesystem::path& mdx)>;
    const auto atKey = [](const char* tag, std::uint32_t record,
                          const std::function<void(std::string&, std::size_t)>& change) -> Damage {
        return [=](const std::filesystem::path&, const std::filesystem::path& mdx) {
            patch(mdx, keyOffset(mdx, tag, record), change);
        };
    };
    const auto atPointer = [](const char* tag, std::uint32_t record,
                              std::uint32_t newRecord) -> Damage {
        return [=](const std::filesystem::path&, const std::filesystem::path& mdx) {
            patch(mdx, keyOffset(mdx, tag, record) - db::MdxLayout::Node::kPointer,
                  [&](std::string& b, std::size_t at) { testsupport::put32(b, at, newRecord); });
        };
    };
    const struct {
        const char* what;
        Damage damage;
        bool structureHolds;
        std::vector<std::string> lines;  // each a line's beginning
    } cases[] = {
        {"a key byte changed in place, the order kept",
         atKey("ID", 2, [](std::string& b, std::size_t at) { b[at + 1] = '1'; }),
         true,
         {"  タグ ID: レコード 2 のキーが違います: 表からは \"B2\"、索引では \"B1\" (ページ ",
          "  タグ ID: キー 5 件、表と 1 件食い違っています"}},
        {"a numeric key holding the same value in another byte form",
         atKey("AMT", 1, [](std::string& b, std::size_t at) { b[at + 1] ^= 0x10; }),
         false,  // record 3 holds the same value beside it in the other form
         {"  索引の構造: T.MDX: タグ AMT の葉 ",
          "  タグ AMT: 数値キーの桁数 (キーの 2 バイト目) の書き方が違うキーが混じっています",
          "  タグ AMT: レコード 1 のキーが違います: 表からは 3 (35 "}},
        {"a record the index does not hold (appended by a program that ignored it)",
         [](const std::filesystem::path& dbf, const std::filesystem::path&) {
             table(1).write(dbf);
         },
         true,
         {"  タグ ID: レコード 6 のキー \"F6\" が索引にありません",
          "  タグ LIVE: レコード 6 のキー \"F6\" が索引にありません",
          "  タグ UID: レコード 6 のキー \"F6\" が索引にありません"}},
        {"a record deleted while its key stayed in a tag of live records",
         [](const std::filesystem::path& dbf, const std::filesystem::path&) {
             std::string bytes = testsupport::readFileBytes(dbf);
             const std::size_t headerLength =
                 static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
             const std::size_t recordLength =
                 static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
             bytes[headerLength + 2 * recordLength] = '*';
             testsupport::writeFileBytes(dbf, bytes);
         },
         true,
         {"  タグ LIVE: レコード 3 (削除済み) は FOR 条件 (.NOT. DELETED()) に当たらないのに"
          "キー \"C3\" があります (ページ ",
          "  タグ ID: キー 5 件、表と一致しています"}},
        {"a unique tag holding the later record of a key",
         atPointer("UID", 2, 5),
         true,
         {"  タグ UID: レコード 5 のキー \"B2\" は一意のタグに入りません (同じキーのレコード 2 "
          "が先にあります)",
          "  タグ UID: レコード 2 のキー \"B2\" が索引にありません"}},
        {"a record number past the table",
         atPointer("DAY", 3, 99),
         true,
         {"  タグ DAY: キー 2024-01-03 のレコード番号 99 が表のレコード (1 から 5) の外です",
          "  タグ DAY: レコード 3 のキー 2024-01-03 が索引にありません"}},
        {"two records' keys swapped, out of the tag's order",
         [](const std::filesystem::path&, const std::filesystem::path& mdx) {
             const std::size_t a = keyOffset(mdx, "ID", 1);
             const std::size_t c = keyOffset(mdx, "ID", 3);
             patch(mdx, 0, [&](std::string& b, std::size_t) {
                 std::swap(b[a], b[c]);
                 std::swap(b[a + 1], b[c + 1]);
             });
         },
         false,
         {"  索引の構造: T.MDX: ",
          "  タグ ID: レコード 1 のキーが違います: 表からは \"A1\"、索引では \"C3\"",
          "  タグ ID: レコード 3 のキーが違います: 表からは \"C3\"、索引では \"A1\""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const auto path = indexedTable(dir);
        c.damage(path, dir / "T.MDX");
        EXPECT_EQ(db::MdxIndex::open(dir / "T.MDX").check().empty(), c.structureHolds);
        IndexChecker::Outcome outcome;
        const std::string out = checked(path, outcome);
        EXPECT_FALSE(outcome.passed());
        for (const std::string& line : c.lines)
            EXPECT_NE(out.find("\n" + line), std::string::npos) << line << "\nin\n" << out;
        EXPECT_NE(out.find("\n索引 T.MDX は表 T.DBF と " + std::to_string(outcome.disagreements) +
                           " 件食い違っています\n"),
                  std::string::npos)
            << out;
    }
}

// A numeric tag another program wrote with the value's digit count in byte 1 (as xbase64
// does: 3 gives 34 05, where the engine would write the field's width) agrees with its
// table: keys are checked in the form the tag holds them in.
TEST(IndexCheckerTest, ANumericTagInAnotherProgramsByteFormAgrees) {
    testsupport::TempDir dir;
    const auto path = indexedTable(dir);
    const auto mdx = dir / "T.MDX";
    for (std::uint32_t record = 1; record <= 5; ++record)
        patch(mdx, keyOffset(mdx, "AMT", record), [](std::string& b, std::size_t at) {
            const int digits = static_cast<unsigned char>(b[at]) - 0x34;  // before the point
            b[at + 1] = static_cast<char>((b[at + 1] & 0x80) | (digits << 2) | 1);
        });
    IndexChecker::Outcome outcome;
    const std::string out = checked(path, outcome);
    EXPECT_NE(out.find("\n  タグ AMT: キー 5 件、表と一致しています\n"), std::string::npos) << out;
    EXPECT_TRUE(outcome.passed()) << out;
}

// Tags on RECNO() are checked against each record's own number: a number key changed in
// place (the tag's order kept) is named like any other key.
TEST(IndexCheckerTest, TagsOnRecnoAreCheckedAgainstEachRecordsNumber) {
    testsupport::TempDir dir;
    const auto path = table().write(dir / "T.DBF");
    testsupport::writeProductionIndex(path, {{"NO", "STR(RECNO(),3)", "", 'C', 3, false, false},
                                             {"LATE", "ID", "RECNO() > 2", 'C', 4, false, false}});
    IndexChecker::Outcome outcome;
    std::string out = checked(path, outcome);
    EXPECT_TRUE(outcome.passed()) << out;
    EXPECT_NE(out.find("\n  タグ NO: キー 5 件、表と一致しています\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\n  タグ LATE: キー 3 件、表と一致しています\n"), std::string::npos) << out;
    const auto mdx = dir / "T.MDX";
    patch(mdx, keyOffset(mdx, "NO", 5), [](std::string& b, std::size_t at) { b[at + 2] = '6'; });
    out = checked(path, outcome);
    EXPECT_FALSE(outcome.passed());
    EXPECT_NE(
        out.find("\n  タグ NO: レコード 5 のキーが違います: 表からは \"  5\"、索引では \"  6\""),
        std::string::npos)
        << out;
}

// A tag the engine cannot compute keys for is named as not checkable; the others are
// checked all the same, and the index is not said to agree.
TEST(IndexCheckerTest, ATagBeyondTheEngineIsNamedAndTheOthersChecked) {
    testsupport::TempDir dir;
    const auto path = table().write(dir / "T.DBF");
    testsupport::writeProductionIndex(path, {kTags[0]});
    db::MdxIndex::create(dir / "T.MDX", "T", 0x13,
                         {{"ODD", "SOUNDEX(ID)", "", 'C', 4, false, false}, kTags[0]});
    db::MdxIndex index = db::MdxIndex::openForUpdate(dir / "T.MDX");
    index.apply(index.planInsert({{"ID", testsupport::expectedEntries(path, index.tags()[1])}}));
    IndexChecker::Outcome outcome;
    const std::string out = checked(path, outcome);
    EXPECT_NE(out.find("\n  タグ ODD: 調べられません: 索引 T.MDX のタグ ODD の式 "
                       "\"SOUNDEX(ID)\" は扱えません"),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("\n  タグ ID: キー 5 件、表と一致しています\n"
                 "索引 T.MDX の調べたタグは表 T.DBF と一致しています (調べられないタグ 1 個)\n"),
        std::string::npos)
        << out;
    EXPECT_EQ(outcome.disagreements, 0u);
    EXPECT_FALSE(outcome.passed());
}

// The built program on makeregister's register: its index (named in lower case here)
// agrees; a key byte changed in place in MASTER.MDX, keeping the tag's order, is named
// and the status is 1; a table it cannot read is the usual error.
TEST(IndexCheckerTest, DbfdumpChecksARegistersIndex) {
    testsupport::TempDir dir;
    const auto reg = dir / "reg";
    const ToolRun made =
        ToolRun::run(MAKEREGISTER_EXE, {"--records", "3000", "--index", reg.string()});
    ASSERT_EQ(made.exitStatus, 0) << made.err;
    // Renamed to lower case, found ignoring case. (On Windows the rename may keep the name's
    // case: the index is named as the folder lists it.)
    std::filesystem::rename(reg / "MASTER.MDX", reg / "master.mdx");
    const auto master = (reg / "MASTER.DBF").string();
    const auto found = db::FileLookup::findSibling(reg / "MASTER.DBF", ".MDX");
    ASSERT_TRUE(found);
    const std::string mdx = db::pathText(found->filename());

    ToolRun good = ToolRun::run(DBFDUMP_PATH, {"--check-index", master});
    EXPECT_EQ(good.exitStatus, 0) << good.out << good.err;
    EXPECT_EQ(good.out, "表 MASTER.DBF (レコード 3000 件) と索引 " + mdx +
                            " (タグ 2 個) を照らし合わせます\n" +
                            "  タグ MS_BOOKID: キー 3000 件、表と一致しています\n" +
                            "  タグ ISBN: キー 3000 件、表と一致しています\n" + "索引 " + mdx +
                            " は表 MASTER.DBF と一致しています\n");

    // The last byte of record 1234's book ID, a blank, made '!': still in the tag's order.
    const std::size_t key = keyOffset(*found, "MS_BOOKID", 1234);
    patch(*found, key, [](std::string& b, std::size_t at) {
        ASSERT_EQ(b[at + 12], ' ');
        b[at + 12] = '!';
    });
    EXPECT_TRUE(db::MdxIndex::open(*found).check().empty());
    ToolRun bad = ToolRun::run(DBFDUMP_PATH, {"--check-index", master});
    EXPECT_EQ(bad.exitStatus, 1) << bad.out << bad.err;
    EXPECT_NE(bad.out.find("\n  タグ MS_BOOKID: レコード 1234 のキーが違います: 表からは \""),
              std::string::npos)
        << bad.out;
    EXPECT_NE(bad.out.find("\n索引 " + mdx + " は表 MASTER.DBF と 1 件食い違っています\n"),
              std::string::npos)
        << bad.out;

    ToolRun missing = ToolRun::run(DBFDUMP_PATH, {"--check-index", (dir / "NONE.DBF").string()});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err.rfind("dbfdump: " + (dir / "NONE.DBF").string() + ": ", 0), 0u)
        << missing.err;
}

}  // namespace
