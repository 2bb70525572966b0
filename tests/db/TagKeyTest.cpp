// TagKey and IndexKey: the keys of every tag of the sample production indexes are
// computed from their tables exactly as the other programs stored them; BCD, day and
// character keys; tags refused before anything is written, naming index, tag and
// expression.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "DecimalNumber.h"
#include "ExpectError.h"
#include "IndexKey.h"
#include "KeyOrder.h"
#include "MdxIndex.h"
#include "PerlMdx.h"
#include "TagKey.h"

using db::DbfTable;
using db::IndexKey;
using db::MdxIndex;
using db::TagKey;
using testsupport::Cell;
using testsupport::DbfBuilder;
using testsupport::expectThrowsWith;

namespace {

db::DecimalNumber number(const char* text) { return *db::DecimalNumber::parse(text); }

// The strongest check: for every tag of the three sample indexes, the (key, record)
// pairs computed from every record of the table are exactly the entries the index holds.
TEST(TagKeySamples, EveryKeyOfEveryRecordIsTheStoredOne) {
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    const struct {
        const char* folder;
        const char* table;
        const char* index;
    } samples[] = {
        {"jdbfdriver/index", "TEST.DBF", "TEST.MDX"},
        {"tDBF", "TDBF_DEMO.DBF", "tdbf_demo.mdx"},
        {"tDBF", "disco.DBF", "disco.mdx"},
    };
    for (const auto& s : samples) {
        auto table = DbfTable::open(*root / s.folder, s.table, DbfTable::Access::ReadOnly);
        MdxIndex index = MdxIndex::open(*root / s.folder / s.index);
        for (const auto& tag : index.tags()) {
            SCOPED_TRACE(std::string(s.index) + " " + tag.name + " (" + tag.keyExpression + ")");
            const TagKey tagKey = TagKey::compile(tag, table->info(), s.index);
            std::vector<std::pair<std::string, std::uint32_t>> computed;
            table->scan([&](std::uint32_t recno, db::BytesView record) {
                if (auto key = tagKey.key(record, recno))
                    computed.emplace_back(testsupport::hexBytes(*key), recno);
                return true;
            });
            std::vector<std::pair<std::string, std::uint32_t>> stored;
            for (const auto& entry : index.entries(tag))
                stored.emplace_back(testsupport::hexBytes(entry.key), entry.record);
            EXPECT_EQ(computed.size(), table->recordCount());
            std::sort(computed.begin(), computed.end());
            std::sort(stored.begin(), stored.end());
            EXPECT_EQ(computed, stored);
        }
    }
}

TEST(IndexKey, NumberKeysInTheBcdForm) {
    const struct {
        const char* value;
        int digitCount;
        const char* key;  // hex, 12 bytes
    } cases[] = {
        // As TEST.MDX (tag TEST2, an N(10) field) holds 10, 15 and 20.
        {"10", 10, "362910000000000000000000"},
        {"15", 10, "362915000000000000000000"},
        {"20", 10, "362920000000000000000000"},
        {"0", 10, "342900000000000000000000"},
        {"-0", 10, "342900000000000000000000"},
        {"-125", 3, "378d12500000000000000000"},
        {"3.14", 3, "350d31400000000000000000"},
        {"0.05", 2, "330950000000000000000000"},
        {"-0.001", 1, "328510000000000000000000"},
        {"0.1", 1, "340510000000000000000000"},
        {"1000000", 7, "3b1d10000000000000000000"},
        {"12345678901234567890", 20, "485112345678901234567890"},
        {"-98765432109876543.21", 20, "45d198765432109876543210"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const std::string key = IndexKey::number(number(c.value), c.digitCount);
        EXPECT_EQ(testsupport::hexBytes(key), c.key);
        // The engine's reader decodes it back.
        EXPECT_DOUBLE_EQ(MdxIndex::numberKey(key), std::stod(c.value));
    }
    // Keys order by their numbers as the index's order has them.
    db::MdxTag tag;
    tag.keyType = 'N';
    const char* ascending[] = {"-125", "-0.001", "0", "0.05", "0.1", "3.14", "10", "1000000"};
    for (std::size_t i = 1; i < std::size(ascending); ++i)
        EXPECT_LT(db::KeyOrder::compare(tag, IndexKey::number(number(ascending[i - 1]), 10),
                                        IndexKey::number(number(ascending[i]), 10)),
                  0)
            << ascending[i - 1] << " < " << ascending[i];
    expectThrowsWith([] { IndexKey::number(number("123456789012345678901"), 21); }, "20 桁");
    expectThrowsWith([] { IndexKey::number(number("1"), 32); }, "桁数 32");
}

TEST(IndexKey, DayAndCharacterKeys) {
    const std::string day = IndexKey::date(2451545);            // 2000-01-01
    EXPECT_EQ(testsupport::hexBytes(day), "000000802cb44241");  // 2451545.0, little-endian
    db::MdxTag tag;
    tag.keyType = 'D';
    EXPECT_EQ(MdxIndex::keyText(tag, day), "2000-01-01");
    EXPECT_EQ(IndexKey::character("ab", 5), "ab   ");
    EXPECT_EQ(IndexKey::character("", 2), "  ");
    expectThrowsWith([] { IndexKey::character("abcdef", 5); }, "キーの長さ 5 バイトを越えて");
}

// A cp932 table with a deleted second record, and tags made by hand over it.
class TagTable {
  public:
    TagTable() {
        DbfBuilder b(0x03, {{"TITLE", 'C', 10},
                            {"QTY", 'N', 5},
                            {"PRICE", 'N', 7, 2},
                            {"RATE", 'F', 5},
                            {"DAY", 'D'}});
        b.languageDriver(0x13);
        b.record({"abc", "42", "1.50", "3", "20000101"});
        b.record({"\x83\x61x", "-7", "0", "1", Cell::null()}, true);
        b.write(dir_ / "JOSEKI.DBF");
        table_ = DbfTable::open(dir_.path(), "JOSEKI.DBF", DbfTable::Access::ReadOnly);
        records_ = {table_->readRecord(1), table_->readRecord(2)};
    }
    const db::TableInfo& info() const { return table_->info(); }
    const std::string& record(int n) const { return records_.at(static_cast<std::size_t>(n - 1)); }

  private:
    testsupport::TempDir dir_;
    std::unique_ptr<DbfTable> table_;
    std::vector<std::string> records_;
};

db::MdxTag makeTag(const char* name, const char* key, char type, std::uint16_t length,
                   const char* forExpression = "") {
    db::MdxTag tag;
    tag.name = name;
    tag.keyExpression = key;
    tag.forExpression = forExpression;
    tag.keyType = type;
    tag.keyLength = length;
    return tag;
}

TEST(TagKey, KeysAndForConditions) {
    const TagTable t;
    const TagKey upper =
        TagKey::compile(makeTag("T", "UPPER(TITLE)", 'C', 10), t.info(), "JOSEKI.MDX");
    EXPECT_EQ(upper.key(t.record(1), 1), "ABC       ");
    EXPECT_EQ(upper.key(t.record(2), 2), "\x83\x61X       ");  // the trail byte 'a' stays
    EXPECT_FALSE(upper.dependsOnDeleted());

    const TagKey trimmed =
        TagKey::compile(makeTag("T", "TRIM(TITLE)+STR(QTY,3)", 'C', 13), t.info(), "JOSEKI.MDX");
    EXPECT_EQ(trimmed.key(t.record(1), 1), "abc 42       ");  // blank-padded to the key length

    const TagKey live =
        TagKey::compile(makeTag("L", "TITLE", 'C', 10, ".NOT. DELETED()"), t.info(), "JOSEKI.MDX");
    EXPECT_EQ(live.key(t.record(1), 1), "abc       ");
    EXPECT_EQ(live.key(t.record(2), 2), std::nullopt);
    EXPECT_TRUE(live.dependsOnDeleted());

    const TagKey qty = TagKey::compile(makeTag("Q", "qty", 'N', 12, "QTY > 0"), t.info(), "X.MDX");
    EXPECT_EQ(testsupport::hexBytes(*qty.key(t.record(1), 1)),
              "361542000000000000000000");  // N(5): count 5
    EXPECT_EQ(qty.key(t.record(2), 2), std::nullopt);

    const TagKey day = TagKey::compile(makeTag("D", "DAY", 'D', 8), t.info(), "X.MDX");
    EXPECT_EQ(testsupport::hexBytes(*day.key(t.record(1), 1)), "000000802cb44241");
    // No evidence of what dBASE stores for a blank date: refused, naming the tag and the
    // blank date as the cause.
    expectThrowsWith([&] { day.key(t.record(2), 2); },
                     "索引 X.MDX のタグ D の式 \"DAY\" の値が空の日付です (dBASE が空の日付に置く"
                     "キーが確かめられていないため");
    // A FOR condition that leaves blank dates out is kept: their records get no key.
    const TagKey dated =
        TagKey::compile(makeTag("D", "DAY", 'D', 8, ".NOT. EMPTY(DAY)"), t.info(), "X.MDX");
    EXPECT_EQ(dated.key(t.record(1), 1), day.key(t.record(1), 1));
    EXPECT_EQ(dated.key(t.record(2), 2), std::nullopt);
    const TagKey later = TagKey::compile(makeTag("D", "DAY+1", 'D', 8), t.info(), "X.MDX");
    EXPECT_EQ(MdxIndex::keyText(later.tag(), *later.key(t.record(1), 1)), "2000-01-02");
}

// A key or FOR condition on RECNO() follows the number the record is given, whatever its
// bytes: the same record keyed as record 1, 2 or 1234567.
TEST(TagKey, RecnoKeysFollowTheRecordsNumber) {
    const TagTable t;
    const struct {
        db::MdxTag tag;
        std::uint32_t recno;
        std::optional<std::string> key;
    } cases[] = {
        {makeTag("R", "STR(RECNO(),7)", 'C', 7), 1, "      1"},
        {makeTag("R", "STR(RECNO(),7)", 'C', 7), 1234567, "1234567"},
        {makeTag("R", "STR(RECNO(),7)", 'C', 7), 12345678, "*******"},  // STR's overflow
        {makeTag("R", "STR(RECNO())", 'C', 10), 4294967295U, "4294967295"},
        {makeTag("R", "LEFT(TITLE,3)+STR(RECNO(),4)", 'C', 7), 42, "abc  42"},
        {makeTag("F", "TITLE", 'C', 10, "RECNO() > 1"), 1, std::nullopt},
        {makeTag("F", "TITLE", 'C', 10, "RECNO() > 1"), 2, "abc       "},
        {makeTag("F", "TITLE", 'C', 10, "RECNO() <= 2 .AND. .NOT. DELETED()"), 2, "abc       "},
        {makeTag("F", "TITLE", 'C', 10, "RECNO() <= 2 .AND. .NOT. DELETED()"), 3, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag.keyExpression + " FOR " + c.tag.forExpression + " as record " +
                     std::to_string(c.recno));
        const TagKey key = TagKey::compile(c.tag, t.info(), "X.MDX");
        EXPECT_EQ(key.key(t.record(1), c.recno), c.key);
    }
}

TEST(TagKey, RefusedTagsNameIndexTagAndExpression) {
    const TagTable t;
    EXPECT_EQ(
        testsupport::messageOf<db::DbError>([&] {
            TagKey::compile(makeTag("TITLE", "FOO(TITLE)", 'C', 10), t.info(), "JOSEKI.MDX");
        }),
        "索引 JOSEKI.MDX のタグ TITLE の式 \"FOO(TITLE)\" は扱えません: 関数 FOO は扱えません");
    const struct {
        db::MdxTag tag;
        const char* message;
    } cases[] = {
        {makeTag("W", "TITLE", 'C', 12),
         "タグ W の式 \"TITLE\" は扱えません: 式の幅 10 バイトがタグのキーの長さ 12 "
         "バイトと違います"},
        {makeTag("W", "UPPER(TITLE)+TITLE", 'C', 10), "式の幅 20 バイト"},
        {makeTag("K", "QTY", 'C', 5),
         "タグ K の式 \"QTY\" は扱えません: 式は数値型ですが、タグのキーは C 型です"},
        {makeTag("K", "TITLE", 'N', 12), "式は文字型ですが、タグのキーは N 型です"},
        {makeTag("K", "DTOS(DAY)", 'D', 8), "式は文字型ですが、タグのキーは D 型です"},
        {makeTag("P", "PRICE", 'N', 12),
         "タグ P の式 \"PRICE\" は扱えません: 数値キーは小数のない N フィールド 1 つ"},
        {makeTag("P", "QTY+1", 'N', 12), "数値キーは小数のない N フィールド 1 つ"},
        {makeTag("P", "RATE", 'N', 12), "数値キーは小数のない N フィールド 1 つ"},
        // RECNO() has no width that dBASE's keys have shown: its BCD digit count is unknown.
        {makeTag("R", "RECNO()", 'N', 12), "数値キーは小数のない N フィールド 1 つ"},
        {makeTag("F", "TITLE", 'C', 10, "QTY"),
         "タグ F の FOR 条件の式 \"QTY\" は扱えません: 条件が数値型です"},
        {makeTag("F", "TITLE", 'C', 10, "BAR() .AND. .T."),
         "タグ F の FOR 条件の式 \"BAR() .AND. .T.\" は扱えません: 関数 BAR は扱えません"},
        {makeTag("F", "NOSUCH", 'C', 10), "フィールド NOSUCH が表にありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag.name + ": " + c.tag.keyExpression);
        expectThrowsWith([&] { TagKey::compile(c.tag, t.info(), "JOSEKI.MDX"); }, c.message);
        expectThrowsWith([&] { TagKey::compile(c.tag, t.info(), "JOSEKI.MDX"); },
                         "索引 JOSEKI.MDX のタグ " + c.tag.name + " の");
    }
    // A value that cannot be evaluated is refused naming the index and the tag too.
    const TagKey sub =
        TagKey::compile(makeTag("S", "SUBSTR(TITLE,2,2)", 'C', 2), t.info(), "JOSEKI.MDX");
    expectThrowsWith([&] { sub.key(t.record(2), 2); },
                     "索引 JOSEKI.MDX のタグ S の式 \"SUBSTR(TITLE,2,2)\" の値を求められません: "
                     "2 バイト文字の途中");
}

}  // namespace
