// MdxIndex: the real production indexes in the samples read exactly as Perl's XBase reads
// them, and damaged index files built here are refused with a DbError naming the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "DbError.h"
#include "DbfBuilder.h"
#include "ExpectError.h"
#include "KeyOrder.h"
#include "MdxFileBuilder.h"
#include "MdxIndex.h"
#include "OracleSkip.h"
#include "PerlMdx.h"
#include "PutLittleEndian.h"

using db::MdxIndex;
using testsupport::expectThrowsWith;
using testsupport::put16;
using testsupport::put32;

namespace {

constexpr std::size_t kPage = testsupport::MdxFileBuilder::kPage;

// One tag as a listing: "TAG name" then "record<TAB>key in hex" per entry, in order.

std::string listing(MdxIndex& index) {
    std::string out;
    for (const auto& tag : index.tags()) {
        out += "TAG " + tag.name + "\n";
        for (const auto& entry : index.entries(tag))
            out += std::to_string(entry.record) + "\t" + testsupport::hexBytes(entry.key) + "\n";
    }
    return out;
}

TEST(MdxIndexSamples, ReadAsPerlXBaseReadsThem) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    struct Case {
        const char* file;
        std::vector<std::string> tags;  // name and key type, e.g. "TEST1 C"
        std::size_t entries;            // in all tags, as a floor against empty reads
    };
    const std::vector<Case> cases = {
        {"jdbfdriver/index/TEST.MDX", {"TEST1 C", "TEST2 N"}, 6},
        {"tDBF/tdbf_demo.mdx", {"ID C"}, 17},
        {"tDBF/disco.mdx", {"AUTHOR C"}, 1561},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = *root / c.file;
        MdxIndex index = MdxIndex::open(path);
        std::vector<std::string> tags;
        for (const auto& tag : index.tags()) tags.push_back(tag.name + " " + tag.keyType);
        EXPECT_EQ(tags, c.tags);
        const std::string ours = listing(index);
        EXPECT_EQ(ours, testsupport::perlMdxListing(path));
        EXPECT_GE(static_cast<std::size_t>(std::count(ours.begin(), ours.end(), '\t')), c.entries);
    }
}

// The key order the engine inserts by is the order the other programs' trees hold.
TEST(MdxIndexSamples, EntriesAreInTheEnginesKeyOrder) {
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    for (const char* file : {"jdbfdriver/index/TEST.MDX", "tDBF/tdbf_demo.mdx", "tDBF/disco.mdx"}) {
        MdxIndex index = MdxIndex::open(*root / file);
        for (const auto& tag : index.tags()) {
            SCOPED_TRACE(std::string(file) + " " + tag.name);
            const auto entries = index.entries(tag);
            for (std::size_t i = 1; i < entries.size(); ++i)
                EXPECT_LT(
                    db::KeyOrder::compareEntries(tag, entries[i - 1].key, entries[i - 1].record,
                                                 entries[i].key, entries[i].record),
                    0)
                    << "entries " << i - 1 << " and " << i;
        }
    }
}

TEST(MdxIndexSamples, NumberKeysDecodeToTheTableValues) {
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    // TEST.DBF holds TEST2 = 10, 20, 15 in records 1, 2, 3.
    MdxIndex index = MdxIndex::open(*root / "jdbfdriver/index/TEST.MDX");
    const auto& tag = index.tags().at(1);
    std::vector<std::string> got;
    for (const auto& entry : index.entries(tag))
        got.push_back(std::to_string(entry.record) + "=" + MdxIndex::keyText(tag, entry.key));
    EXPECT_EQ(got, (std::vector<std::string>{"1=10", "3=15", "2=20"}));
}

TEST(MdxIndexKeys, DecodesBcdAndDayKeys) {
    const struct {
        std::string bcd;
        double value;
    } numbers[] = {
        {std::string("\x34\x01", 2) + std::string(10, '\0'), 0.0},
        {std::string("\x36\x11\x10", 3) + std::string(9, '\0'), 10.0},
        {std::string("\x35\x15\x31\x40", 4) + std::string(8, '\0'), 3.14},
        {std::string("\x37\x95\x12\x50", 4) + std::string(8, '\0'), -125.0},
        {std::string("\x33\x09\x50", 3) + std::string(9, '\0'), 0.05},
    };
    for (const auto& n : numbers)
        EXPECT_DOUBLE_EQ(MdxIndex::numberKey(n.bcd), n.value) << testsupport::hexBytes(n.bcd);
    EXPECT_THROW(MdxIndex::numberKey("short"), db::DbError);

    db::MdxTag date;
    date.keyType = 'D';
    const double day = 2451545.0;  // 2000-01-01
    std::string key(8, '\0');
    std::memcpy(key.data(), &day, sizeof day);
    EXPECT_EQ(MdxIndex::keyText(date, key), "2000-01-01");
}

TEST(KeyOrder, OrdersNumbersDaysAndBytes) {
    const auto bcd = [](const std::string& head) {
        return head + std::string(12 - head.size(), '\0');
    };
    const std::string zero = bcd("\x34\x01");
    const std::string tiny = bcd("\x33\x09\x50");       // 0.05
    const std::string ten = bcd("\x36\x11\x10");        // 10
    const std::string pi = bcd("\x35\x15\x31\x40");     // 3.14
    const std::string minus = bcd("\x37\x95\x12\x50");  // -125
    const std::string negTiny = bcd("\x33\x89\x50");    // -0.05
    const std::string negZero = bcd("\x34\x81");
    db::MdxTag number;
    number.keyType = 'N';
    // Each in ascending order; an order by the bytes alone would put 0.05 before 0.
    const std::vector<std::string> ascending = {minus, negTiny, zero, tiny, pi, ten};
    for (std::size_t i = 0; i < ascending.size(); ++i)
        for (std::size_t j = 0; j < ascending.size(); ++j)
            EXPECT_EQ(db::KeyOrder::compare(number, ascending[i], ascending[j]), (i > j) - (i < j))
                << testsupport::hexBytes(ascending[i]) << " vs "
                << testsupport::hexBytes(ascending[j]);
    EXPECT_EQ(db::KeyOrder::compare(number, zero, negZero), 0);
    EXPECT_THROW(db::KeyOrder::compare(number, bcd("\x34\x05\xA0"), zero), db::DbError);

    using namespace std::string_literals;
    // A key of value 0.d1d2... x 10^exponent, digits packed from byte 2.
    const auto num = [](int exponent, bool negative, const std::string& digits) {
        std::string key(12, '\0');
        key[0] = static_cast<char>(0x34 + exponent);
        key[1] = static_cast<char>((negative ? 0x80 : 0) | ((digits.size() << 2) & 0x7C));
        for (std::size_t i = 0; i < digits.size(); ++i)
            key[2 + i / 2] =
                static_cast<char>(key[2 + i / 2] | (digits[i] - '0') << (i % 2 ? 0 : 4));
        return key;
    };
    // Digits laid out differently (leading zero digits, in either nibble; trailing zeros)
    // for equal values; values one the other's prefix; a difference in the last digits;
    // each rank in ascending order, keys of one rank equal.
    const std::vector<std::vector<std::string>> ranks = {
        {num(1, true, "123")},
        {num(1, true, "12"), num(2, true, "012")},
        {num(0, false, "15"), num(2, false, "0015")},
        {num(1, false, "12"), num(2, false, "0120")},
        {num(1, false, "123"), num(3, false, "00123")},
        {num(1, false, "12345678")},
        {num(1, false, "12345679")},
        {num(2, false, "12"), num(3, false, "012")},
        {num(3, false, "123"), num(11, false, "00000000123"),
         num(3, false, "12300000000000000000")},
    };
    for (std::size_t i = 0; i < ranks.size(); ++i)
        for (std::size_t j = 0; j < ranks.size(); ++j)
            for (const std::string& a : ranks[i])
                for (const std::string& b : ranks[j])
                    EXPECT_EQ(db::KeyOrder::compare(number, a, b), (i > j) - (i < j))
                        << testsupport::hexBytes(a) << " vs " << testsupport::hexBytes(b);
    // A digit above 9 in a low nibble, or after the significant digits, is refused too.
    EXPECT_THROW(db::KeyOrder::compare(number, bcd("\x34\x05\x1B"), zero), db::DbError);
    EXPECT_THROW(db::KeyOrder::compare(number, zero, bcd("\x35\x05\x10\x00\x00\xF0"s)),
                 db::DbError);
    EXPECT_THROW(db::KeyOrder::compare(
                     number, bcd("\x35\x05\x10\x00\x00\x00\x00\x00\x00\x00\x00\x0C"s), zero),
                 db::DbError);

    db::MdxTag text;
    text.keyType = 'C';
    EXPECT_LT(db::KeyOrder::compare(text, "AB ", "ABC"), 0);
    EXPECT_LT(db::KeyOrder::compare(text, "Z  ", "\x82\xa0 "), 0);  // unsigned bytes
    text.descending = true;
    EXPECT_GT(db::KeyOrder::compare(text, "AB ", "ABC"), 0);
    EXPECT_LT(db::KeyOrder::compareEntries(text, "AB ", 1, "AB ", 2), 0);

    db::MdxTag date;
    date.keyType = 'D';
    const auto day = [](double d) {
        std::string key(8, '\0');
        std::memcpy(key.data(), &d, sizeof d);
        return key;
    };
    EXPECT_LT(db::KeyOrder::compare(date, day(2451545.0), day(2451546.0)), 0);
    EXPECT_GT(db::KeyOrder::compare(date, day(2451545.0), day(0.0)), 0);
}

// A small index: 1024-byte blocks, one tag NAME (C, 4-byte keys, room for 100, no key
// format flags) whose header is page 2 and whose root, page 4, is a leaf with keys "ANNA"
// (record 2) and "BOB " (record 1).
std::string smallIndex() {
    testsupport::MdxFileBuilder::Tag name;
    name.name = "NAME";
    name.expression = "NAME";
    name.keyLength = 4;
    name.maxKeys = 100;
    name.keyFormat = 0;
    return testsupport::MdxFileBuilder()
        .tag(name)
        .leaf(name, 4, {{"ANNA", 2}, {"BOB ", 1}})
        .bytes();
}

TEST(MdxIndexDamaged, RefusedWithTheFileNamed) {
    testsupport::TempDir dir;
    const auto path = dir / "BAD.MDX";
    testsupport::writeFileBytes(path, smallIndex());
    {
        MdxIndex index = MdxIndex::open(path);
        ASSERT_EQ(index.tags().size(), 1u);
        EXPECT_EQ(index.tags()[0].keyExpression, "NAME");
        EXPECT_EQ(listing(index), "TAG NAME\n2\t414e4e41\n1\t424f4220\n");
    }
    const std::size_t tag = 2 * kPage;
    const std::size_t leaf = 4 * kPage;
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* message;
    } cases[] = {
        {"truncated header", [](std::string& f) { f.resize(300); }, "見出しが短すぎます"},
        {"tag count beyond the tag table", [](std::string& f) { put16(f, 28, 49); }, "タグ表"},
        {"tag header page past the end", [](std::string& f) { put32(f, 544, 6); },
         "ファイルの終わり"},
        {"root at the file header", [&](std::string& f) { put32(f, tag, 0); }, "ページ 0"},
        {"root in the tag table", [&](std::string& f) { put32(f, tag, 1); },
         "タグ NAME のページ 1 がファイルの見出しを指しています"},
        {"root page past the end", [&](std::string& f) { put32(f, tag, 0x7FFFFFFF); },
         "ファイルの終わり"},
        {"inner node pointing at itself",
         [&](std::string& f) {
             put32(f, leaf, 0);
             put32(f, leaf + 8, 4);
         },
         "循環"},
        {"two inner nodes pointing at each other",
         [&](std::string& f) {
             f.resize(8 * kPage, '\0');
             put32(f, leaf, 0);
             put32(f, leaf + 8, 6);
             put32(f, 6 * kPage + 8, 4);
         },
         "循環"},
        {"key count beyond the block", [&](std::string& f) { put32(f, leaf, 1000); }, "キーの数"},
        {"key length beyond the item", [&](std::string& f) { put16(f, tag + 12, 9); },
         "項目の長さ"},
        {"level-7 layout", [](std::string& f) { f[0] = 3; }, "レベル 7"},
    };
    // Both walks of a whole tag: its entries, and the count of its keys.
    const std::function<void(MdxIndex&, const db::MdxTag&)> walks[] = {
        [](MdxIndex& index, const db::MdxTag& t) { index.entries(t); },
        [](MdxIndex& index, const db::MdxTag& t) { index.countKeys(t); },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = smallIndex();
        c.damage(bytes);
        testsupport::writeFileBytes(path, bytes);
        for (const auto& walk : walks) {
            expectThrowsWith(
                [&] {
                    MdxIndex index = MdxIndex::open(path);
                    for (const auto& t : index.tags()) walk(index, t);
                },
                "BAD.MDX");
            expectThrowsWith(
                [&] {
                    MdxIndex index = MdxIndex::open(path);
                    for (const auto& t : index.tags()) walk(index, t);
                },
                c.message);
        }
    }
}

// countKeys counts the tag as it is in the file now: a reader opened before another
// program grew the tree (new pages past the old end, the root split into a new root)
// counts every key, as many as a walk of the entries finds.
TEST(MdxIndexCount, CountsTheTreeAsItIsNow) {
    testsupport::TempDir dir;
    const auto path = dir / "T.MDX";
    MdxIndex::create(path, "T", 0x13, {{"K", "K", "", 'C', 4, false, false}});
    const MdxIndex reader = MdxIndex::open(path);
    EXPECT_EQ(reader.countKeys(reader.tags().at(0)), 0u);
    MdxIndex writer = MdxIndex::openForUpdate(path);
    const std::uint32_t rootBefore = writer.tags().at(0).rootPage;
    std::uint32_t record = 1;
    for (const std::uint32_t batch : {1u, 3000u, 17000u}) {
        std::vector<MdxIndex::Entry> entries;
        for (std::uint32_t i = 0; i < batch; ++i, ++record) {
            char key[5];
            std::snprintf(key, sizeof key, "%04X", (record * 7919u) & 0xFFFFu);
            entries.push_back({key, record});
        }
        writer.apply(writer.planInsert({{"K", entries}}));
        EXPECT_EQ(reader.countKeys(reader.tags().at(0)), record - 1);
    }
    EXPECT_NE(writer.tags().at(0).rootPage, rootBefore);
    EXPECT_EQ(writer.entries(writer.tags().at(0)).size(), record - 1);
}

}  // namespace
