// A SELECT through the production index: the same rows as the scan of the same table
// without its index, for real indexes written by other programs and for small indexes
// built here; an index that disagrees with its table is reported, a tree that is not in
// the engine's key order is not searched, and a damaged index is reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AsciiText.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "File.h"
#include "ForwardingFile.h"
#include "MdxFileBuilder.h"
#include "MdxIndex.h"
#include "PutLittleEndian.h"
#include "ScopedFileSystem.h"
#include "SqlExecutor.h"
#include "SqlParser.h"

namespace {

using testsupport::Cell;
using testsupport::DbfBuilder;
using testsupport::expectThrowsWith;
using testsupport::MdxFileBuilder;
using testsupport::put32;
using testsupport::TempDir;
namespace fs = std::filesystem;

using Rows = std::vector<std::pair<std::uint32_t, std::string>>;

// The literal of an IN list holding bytes, a quote doubled.
std::string quoted(const std::string& bytes) {
    std::string out = "'";
    for (const char c : bytes) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

Rows select(const fs::path& folder, const std::string& column,
            const std::vector<std::string>& literals) {
    std::string list;
    for (const auto& literal : literals) list += (list.empty() ? "" : ", ") + quoted(literal);
    const db::ResultSet result = db::SqlExecutor(folder).select(
        db::SqlParser::parse("SELECT * FROM 'MASTER.DBF' WHERE " + column + " IN (" + list + ")"));
    Rows rows;
    for (const auto& row : result.rows) rows.emplace_back(row.recno, std::string(row.record));
    return rows;
}

// A table and its index in two folders: indexed (MASTER.DBF, MASTER.MDX) and scanned (the
// same table with header byte 28 cleared and no index), so that the rows the index
// finds can be held against the rows the scan finds.
struct Pair {
    TempDir indexed;
    TempDir scanned;

    void write(const std::string& table, const std::string& mdx, const std::string& memo = "") {
        testsupport::writeFileBytes(indexed / "MASTER.DBF", table);
        testsupport::writeFileBytes(indexed / "MASTER.MDX", mdx);
        std::string plain = table;
        plain[28] = 0;
        testsupport::writeFileBytes(scanned / "MASTER.DBF", plain);
        if (!memo.empty()) {
            testsupport::writeFileBytes(indexed / "MASTER.DBT", memo);
            testsupport::writeFileBytes(scanned / "MASTER.DBT", memo);
        }
    }
    void writeIndex(const std::string& mdx) {
        testsupport::writeFileBytes(indexed / "MASTER.MDX", mdx);
    }
};

// ---- The samples: indexes written by other programs --------------------------------

struct Sample {
    const char* table;
    const char* index;
    const char* memo;  // or nullptr
    const char* column;
};

const Sample kSamples[] = {
    {"tDBF/TDBF_DEMO.DBF", "tDBF/tdbf_demo.mdx", "tDBF/TDBF_DEMO.dbt", "ID"},
    {"tDBF/disco.DBF", "tDBF/disco.mdx", nullptr, "AUTHOR"},
    {"jdbfdriver/index/TEST.DBF", "jdbfdriver/index/TEST.MDX", nullptr, "TEST1"},
};

// The column's values in the scanned table, record by record (trailing blanks removed).
std::vector<std::string> columnValues(const fs::path& folder, const std::string& column) {
    auto table = db::DbfTable::open(folder, "MASTER.DBF", db::DbfTable::Access::ReadOnly);
    const db::FieldDef& field = table->fields()[*table->fieldIndex(column)];
    std::vector<std::string> values;
    table->scan([&](std::uint32_t, db::BytesView record) {
        values.emplace_back(db::AsciiText::trimRight(record.substr(field.offset, field.length),
                                                     db::Padding::BlanksAndNuls));
        return true;
    });
    return values;
}

class IndexedSelectSamples : public testing::TestWithParam<Sample> {
  protected:
    void SetUp() override {
        const auto root = testsupport::samplesDir();
        if (!root) GTEST_SKIP() << "the sample tables folder is absent";
        const Sample& s = GetParam();
        table = testsupport::readFileBytes(*root / s.table);
        mdx = testsupport::readFileBytes(*root / s.index);
        pair.write(table, mdx, s.memo ? testsupport::readFileBytes(*root / s.memo) : "");
        values = columnValues(pair.scanned.path(), s.column);
        width =
            db::DbfTable::open(pair.scanned.path(), "MASTER.DBF", db::DbfTable::Access::ReadOnly)
                ->fields()[0]
                .length;
    }
    Rows indexed(const std::vector<std::string>& literals) {
        return select(pair.indexed.path(), GetParam().column, literals);
    }
    Rows scanned(const std::vector<std::string>& literals) {
        return select(pair.scanned.path(), GetParam().column, literals);
    }
    // An entry of the index in the middle of a leaf (neither its first nor its last, so
    // no inner node holds its key) whose key ends in a blank: where its 4-byte record
    // number lies in the file, its key and record.
    struct Item {
        std::size_t at = 0;
        std::string key;
        std::uint32_t record = 0;
    };
    Item middleItem() {
        db::MdxIndex index = db::MdxIndex::open(pair.indexed / "MASTER.MDX");
        const db::MdxTag& tag = index.tags().at(0);
        std::vector<Item> items;
        std::vector<std::uint32_t> pending{tag.rootPage};
        db::MdxIndex::Node node;
        while (!pending.empty()) {
            index.readNode(tag, pending.back(), node);
            pending.pop_back();
            const db::MdxNode view = node.view(tag);
            for (std::size_t i = 0; node.inner && i <= node.count; ++i)
                pending.push_back(view.pointer(i));
            for (std::size_t i = 1; !node.inner && i + 1 < node.count; ++i)
                if (view.key(i).back() == ' ')
                    items.push_back({node.page * std::size_t{512} + 8 + i * tag.itemLength,
                                     std::string(view.key(i)), view.pointer(i)});
        }
        if (items.empty()) {
            ADD_FAILURE() << "no entry in the middle of a leaf";
            return {};
        }
        return items[items.size() / 2];
    }

    Pair pair;
    std::string table;
    std::string mdx;
    std::vector<std::string> values;
    std::size_t width = 0;  // the first column's, which every sample's tag indexes
};

TEST_P(IndexedSelectSamples, FindTheRowsTheScanFinds) {
    std::vector<std::string> distinct(values.begin(), values.end());
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    distinct.erase(std::remove(distinct.begin(), distinct.end(), std::string()), distinct.end());
    ASSERT_FALSE(distinct.empty());
    std::vector<std::string> some;  // every third value, each twice, in reverse order
    for (std::size_t i = distinct.size(); i-- > 0;)
        if (i % 3 == 0) some.insert(some.end(), 2, distinct[i]);
    const std::string& first = distinct.front();
    const std::string& last = distinct.back();
    const struct {
        const char* what;
        std::vector<std::string> literals;
        bool found;  // the scan finds rows for them
    } cases[] = {
        {"every value", distinct, true},
        {"every third, twice", some, true},
        {"the first and last keys, trailing blanks", {first + "   ", last}, true},
        {"absent: before, after, between, a prefix, an extension",
         {std::string(1, '\x01'), "\xFE\xFE", first + "!", last + "~", first.substr(0, 1) + "\x7F",
          last + "X"},
         false},
        {"blank, empty, longer than the column",
         {"", "   ", std::string(width + 1, 'Z'), first + std::string(width, ' ') + "X"},
         false},
        {"a NUL at the end", {first + std::string(1, '\0')}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Rows scan = scanned(c.literals);
        EXPECT_EQ(!scan.empty(), c.found);
        EXPECT_EQ(indexed(c.literals), scan);
    }
}

// The index is what finds the rows: an entry naming another record is reported, and an
// entry whose key no longer holds its value hides its record.
TEST_P(IndexedSelectSamples, TheIndexDecidesWhichRecordsAreRead) {
    const Item item = middleItem();
    ASSERT_FALSE(item.key.empty());
    const std::string value(db::AsciiText::trimRight(item.key, db::Padding::BlanksAndNuls));
    const Rows all = scanned({value});
    ASSERT_FALSE(all.empty());

    // Another record, holding another value.
    std::uint32_t other = 0;
    for (std::uint32_t r = 1; r <= values.size() && other == 0; ++r)
        if (values[r - 1] != value) other = r;
    ASSERT_NE(other, 0u);
    std::string wrong = mdx;
    put32(wrong, item.at, other);
    pair.writeIndex(wrong);
    expectThrowsWith([&] { indexed({value}); },
                     "索引 MASTER.MDX のタグ " + std::string(GetParam().column) +
                         " が表 MASTER.DBF と一致しません (レコード " + std::to_string(other));

    put32(wrong, item.at, static_cast<std::uint32_t>(values.size() + 1));
    pair.writeIndex(wrong);
    expectThrowsWith([&] { indexed({value}); }, "は表にありません");

    // The key's last byte made '!': still in order (only blanks followed the value), but
    // no longer the value's key.
    std::string hidden = mdx;
    ASSERT_EQ(hidden[item.at + 4 + item.key.size() - 1], ' ');
    hidden[item.at + 4 + item.key.size() - 1] = '!';
    pair.writeIndex(hidden);
    Rows fewer = all;
    fewer.erase(std::remove_if(fewer.begin(), fewer.end(),
                               [&](const auto& row) { return row.first == item.record; }),
                fewer.end());
    EXPECT_EQ(fewer.size() + 1, all.size());
    EXPECT_EQ(indexed({value}), fewer);

    // The same key made larger than every key: its node is out of order, so the index is
    // not searched and the scan finds every row.
    std::string unordered = mdx;
    unordered.replace(item.at + 4, item.key.size(), std::string(item.key.size(), '\xFF'));
    pair.writeIndex(unordered);
    EXPECT_EQ(indexed({value}), all);
}

TEST_P(IndexedSelectSamples, ADamagedIndexIsReported) {
    // The tag's root moved past the end of the file.
    std::string damaged = mdx;
    const std::uint32_t header =
        static_cast<unsigned char>(mdx[544]) | static_cast<unsigned char>(mdx[545]) << 8;
    put32(damaged, std::size_t{header} * 512, 0x7FFFFFF0);
    pair.writeIndex(damaged);
    expectThrowsWith([&] { indexed({values.front()}); }, "索引ファイル MASTER.MDX が壊れています");
}

INSTANTIATE_TEST_SUITE_P(Samples, IndexedSelectSamples, testing::ValuesIn(kSamples),
                         [](const testing::TestParamInfo<Sample>& info) {
                             return std::string(info.param.column);
                         });

// ---- Small indexes built here -------------------------------------------------------

using Entries = std::vector<std::pair<std::string, std::uint32_t>>;

// One tag's description for buildIndex().
struct TagLayout {
    std::string expression = "MS_BOOKID";
    std::size_t keyLength = 13;
    bool descending = false;
    std::string forText;              // the FOR condition; empty: none
    std::vector<Entries> leaves;      // keys shorter than keyLength are padded with blanks
    std::vector<std::string> bounds;  // the root's keys over several leaves; empty: each
                                      // leaf's last key but the last leaf's
};

// A production index of 1024-byte blocks with one tag: header page 2; a single leaf as
// the root at page 4, or an inner root at page 4 over leaves at pages 6, 8, ...
std::string buildIndex(const TagLayout& t) {
    MdxFileBuilder::Tag tag;
    tag.name = "MS_BOOKID";
    tag.expression = t.expression;
    tag.forCondition = t.forText;
    tag.keyLength = t.keyLength;
    tag.descending = t.descending;
    MdxFileBuilder index;
    index.tag(tag);
    if (t.leaves.size() == 1) {
        index.leaf(tag, 4, t.leaves[0]);
    } else {
        std::vector<std::uint32_t> leaves;
        std::vector<std::string> bounds;
        for (std::size_t l = 0; l < t.leaves.size(); ++l) {
            leaves.push_back(static_cast<std::uint32_t>(6 + 2 * l));
            index.leaf(tag, leaves.back(), t.leaves[l]);
            if (l + 1 < t.leaves.size())
                bounds.push_back(t.bounds.empty() ? t.leaves[l].back().first : t.bounds[l]);
        }
        index.inner(tag, 4, leaves, bounds);
    }
    return index.bytes();
}

// MASTER.DBF: a book ID column of 13 bytes between two others; records in this order.
std::string masterTable() {
    DbfBuilder b(0x03, {{"MS_SYOMEI", 'C', 6}, {"MS_BOOKID", 'C', 13}, {"MS_KINGAKU", 'N', 4}});
    b.productionIndexFlag(true);
    b.record({"one", "A001", "1"});                                                // 1
    b.record({"lower", "a001", "2"});                                              // 2
    b.record({"two", "A002", "3"});                                                // 3
    b.record({"blank", Cell::null(), "4"});                                        // 4
    b.record({"del", "A003", "5"}, true);                                          // 5
    b.record({"lead", " A004", "6"});                                              // 6
    b.record({"nul", Cell::raw(std::string("A005\0\0\0\0\0\0\0\0\0", 13)), "7"});  // 7
    b.record({"cp932",
              "\x95\x5C"
              "01",
              "8"});                  // 8
    b.record({"two2", "A002", "9"});  // 9
    b.record({"b", "B001", "10"});    // 10
    return b.tableBytes();
}

// Every record's key in the engine's order, one per record, record 9's (A002) made the key
// of a value no record holds: a select through this index misses record 9, so its rows
// tell the index's answer from the scan's.
Entries masterKeys() {
    return {{"", 4},
            {" A004", 6},
            {"A001", 1},
            {"A002", 3},
            {"A003", 5},
            {std::string("A005\0\0\0\0\0\0\0\0\0", 13), 7},
            {"A009", 9},
            {"B001", 10},
            {"a001", 2},
            {"\x95\x5C"
             "01",
             8}};
}

TEST(IndexedSelectBuilt, UsesATagOnTheColumnAloneAndOtherwiseScans) {
    // "\x95\x5C" "01" is one ID, split where the hex escape must end: no comma is missing.
    const std::vector<std::string> ids = {"A001",
                                          "A002",
                                          "A003",
                                          " A004",
                                          "A005",
                                          "B001",
                                          "a001",
                                          "\x95\x5C"  // NOLINT(bugprone-suspicious-missing-comma)
                                          "01",
                                          "A002 "};
    const Entries keys = masterKeys();
    Entries reversed(keys.rbegin(), keys.rend());
    Entries unordered = keys;
    std::swap(unordered[2], unordered[3]);
    const Entries left(keys.begin(), keys.begin() + 4);
    const Entries right(keys.begin() + 4, keys.end());
    using Change = std::function<void(TagLayout&)>;
    const struct {
        const char* what;
        Change change;  // of a tag MS_BOOKID over one leaf holding keys
        bool flag;      // header byte 28
        bool indexed;   // the index answers (record 9 missing)
    } cases[] = {
        {"a tag on the column", [](TagLayout&) {}, true, true},
        {"its name in lower case, blanks around",
         [](TagLayout& t) { t.expression = " ms_bookid "; }, true, true},
        {"descending",
         [&](TagLayout& t) {
             t.descending = true;
             t.leaves = {reversed};
         },
         true, true},
        {"two leaves under an inner node",
         [&](TagLayout& t) {
             t.leaves = {left, right};
         },
         true, true},
        {"the flag off", [](TagLayout&) {}, false, false},
        {"a FOR condition", [](TagLayout& t) { t.forText = "MS_KINGAKU>0"; }, true, false},
        {"an expression of the column", [](TagLayout& t) { t.expression = "UPPER(MS_BOOKID)"; },
         true, false},
        {"a key shorter than the column", [](TagLayout& t) { t.keyLength = 12; }, true, false},
        {"keys out of order in a leaf", [&](TagLayout& t) { t.leaves = {unordered}; }, true, false},
        {"a leaf beyond its parent's key",
         [&](TagLayout& t) {
             t.leaves = {left, right};
             t.bounds = {"A001"};
         },
         true, false},
    };
    TagLayout tag;
    tag.leaves = {keys};
    Pair pair;
    pair.write(masterTable(), buildIndex(tag));
    const Rows all = select(pair.scanned.path(), "MS_BOOKID", ids);
    ASSERT_EQ(all.size(), 8u);
    Rows without9 = all;
    std::erase_if(without9, [](const auto& row) { return row.first == 9; });
    ASSERT_EQ(without9.size(), 7u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string table = masterTable();
        table[28] = c.flag ? 1 : 0;
        testsupport::writeFileBytes(pair.indexed / "MASTER.DBF", table);
        TagLayout tag;
        tag.leaves = {keys};
        c.change(tag);
        pair.writeIndex(buildIndex(tag));
        EXPECT_EQ(select(pair.indexed.path(), "ms_bookid", ids), c.indexed ? without9 : all);
    }
    // No index beside the table: scanned.
    fs::remove(pair.indexed / "MASTER.MDX");
    testsupport::writeFileBytes(pair.indexed / "MASTER.DBF", masterTable());
    EXPECT_EQ(select(pair.indexed.path(), "MS_BOOKID", ids), all);
}

// The scan and the index take literals by one rule (InListMatch): trailing blanks of a
// literal do not count, so a literal is not too long for its blanks; a blank literal, one
// longer than the column and one ending in a NUL match nothing; bytes compare case by
// case, and a column's NUL padding does not count. The index answers (record 9, its key
// another value's, is missing from its rows) and finds what the scan finds otherwise.
TEST(IndexedSelectBuilt, TheScanAndTheIndexMatchLiteralsByOneRule) {
    TagLayout tag;
    tag.leaves = {masterKeys()};
    Pair pair;
    pair.write(masterTable(), buildIndex(tag));
    const std::vector<std::string> literals = {
        "",
        "   ",
        "A001" + std::string(12, ' '),  // 16 bytes, 4 once its blanks are removed
        "A001000000000X",               // 14 bytes: longer than the column
        std::string("B001\0", 5),       // ends in a NUL (record 10 holds B001)
        "A005",                         // the column NUL padded
        "a001",
        "A002",
    };
    const auto recordsOf = [](const Rows& rows) {
        std::vector<std::uint32_t> records;
        for (const auto& row : rows) records.push_back(row.first);
        return records;
    };
    EXPECT_EQ(recordsOf(select(pair.scanned.path(), "MS_BOOKID", literals)),
              (std::vector<std::uint32_t>{1, 2, 3, 7, 9}));
    EXPECT_EQ(recordsOf(select(pair.indexed.path(), "MS_BOOKID", literals)),
              (std::vector<std::uint32_t>{1, 2, 3, 7}));
}

// The deleted records a select matches are not rows, but both ways of finding them give
// them apart, with the value they matched: the caller can tell a book deleted from one
// never there without reading the table again.
TEST(IndexedSelectBuilt, DeletedMatchesAreGivenApartFromTheRows) {
    TagLayout tag;
    tag.leaves = {masterKeys()};
    Pair pair;
    pair.write(masterTable(), buildIndex(tag));
    for (const fs::path& folder : {pair.scanned.path(), pair.indexed.path()}) {
        SCOPED_TRACE(folder.string());
        const db::ResultSet result = db::SqlExecutor(folder).select(db::SqlParser::parse(
            "SELECT * FROM 'MASTER.DBF' WHERE MS_BOOKID IN ('A003 ', 'A001', 'Z999')"));
        ASSERT_EQ(result.rows.size(), 1u);
        EXPECT_EQ(result.rows[0].recno, 1u);
        ASSERT_EQ(result.deleted.size(), 1u);
        EXPECT_EQ(result.deleted[0].recno, 5u);
        EXPECT_EQ(result.deleted[0].value, "A003");
    }
}

// An entry naming a deleted record whose value is another is reported too: the index
// is checked against every record it names, not only the rows it yields.
TEST(IndexedSelectBuilt, ReportsAKeyNamingARecordOfAnotherValue) {
    Entries keys = masterKeys();
    keys[2].second = 5;  // "A001" naming record 5, deleted, holding "A003"
    TagLayout tag;
    tag.leaves = {keys};
    Pair pair;
    pair.write(masterTable(), buildIndex(tag));
    expectThrowsWith([&] { select(pair.indexed.path(), "MS_BOOKID", {"A001"}); },
                     "索引 MASTER.MDX のタグ MS_BOOKID が表 MASTER.DBF と一致しません (レコード 5");
}

// A record the index names is judged by its delete flag as the scan judges every record:
// a flag neither blank nor '*' is refused. Records the index does not name are not read.
TEST(IndexedSelectBuilt, ADamagedDeleteFlagOfAListedRecordIsRefused) {
    std::string table = masterTable();
    table[table.find("two") - 1] = '\0';  // record 3, A002
    TagLayout tag;
    tag.leaves = {masterKeys()};
    Pair pair;
    pair.write(table, buildIndex(tag));
    expectThrowsWith(
        [&] {
            select(pair.indexed.path(), "MS_BOOKID", {"A001", "A002"});
        },
        "表 MASTER.DBF は壊れています: レコード 3 の削除フラグ 0x00 は空白でも * "
        "でもありません");
    const Rows one = select(pair.indexed.path(), "MS_BOOKID", {"A001"});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].first, 1u);
}

// Another program appending a record writes its keys, then its record, then its count:
// stands in for one whose count lands just after the select has counted the tag's keys
// (the second time the select reads MASTER.DBF's count). Wraps the file system current
// when it is made.
class CountLandsLate : public db::FileSystem {
  public:
    CountLandsLate(std::uint32_t count, int landsAtRead)
        : real_(db::FileSystem::current()), count_(count), landsAt_(landsAtRead) {}

    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        auto file = real_.open(path, mode);
        if (path.filename() != "MASTER.DBF") return file;
        return std::make_unique<Hooked>(std::move(file), *this);
    }
    int countReads = 0;

  private:
    class Hooked : public testsupport::ForwardingFile {
      public:
        Hooked(std::unique_ptr<db::File> file, CountLandsLate& owner)
            : ForwardingFile(std::move(file)), owner_(owner) {}
        db::Bytes readAt(std::uint64_t offset, std::size_t n) override {
            db::Bytes bytes = inner().readAt(offset, n);
            if (offset == 0 && n == 8 && ++owner_.countReads == owner_.landsAt_) {
                std::string count(4, '\0');
                put32(count, 0, owner_.count_);
                owner_.real_.open(path(), Mode::ReadWrite)->writeAt(4, count);
            }
            return bytes;
        }

      private:
        CountLandsLate& owner_;
    };

    db::FileSystem& real_;
    std::uint32_t count_;
    int landsAt_;
};

// Keys ahead of the table's count are counted again a moment later: once the appender's
// count has landed the select goes on; a count that never lands is refused.
TEST(IndexedSelectBuilt, KeysAheadOfTheCountAreCountedAgain) {
    std::string table = masterTable();
    // Record 11 written by the appender, its count (11) not yet.
    DbfBuilder appended(0x03,
                        {{"MS_SYOMEI", 'C', 6}, {"MS_BOOKID", 'C', 13}, {"MS_KINGAKU", 'N', 4}});
    appended.record({"new", "C001", "11"});
    const std::string record11 = appended.tableBytes().substr(
        static_cast<unsigned char>(table[8]) |
        static_cast<unsigned>(static_cast<unsigned char>(table[9])) << 8);
    table.insert(table.size() - 1, record11.substr(0, record11.size() - 1));
    Entries keys = masterKeys();
    keys.insert(std::find(keys.begin(), keys.end(), std::make_pair(std::string("a001"), 2u)),
                {"C001", 11});
    TagLayout tag;
    tag.leaves = {keys};
    Pair pair;
    pair.write(table, buildIndex(tag));
    const std::vector<std::string> ids = {"A001", "A002"};
    const Rows scan = select(pair.scanned.path(), "MS_BOOKID", ids);
    ASSERT_EQ(scan.size(), 3u);  // records 1, 3 and 9; the index misses record 9
    {
        CountLandsLate appender(11, 2);
        testsupport::ScopedFileSystem use(appender);
        EXPECT_EQ(select(pair.indexed.path(), "MS_BOOKID", ids),
                  Rows(scan.begin(), scan.end() - 1));
        EXPECT_GT(appender.countReads, 2);
    }
    testsupport::writeFileBytes(pair.indexed / "MASTER.DBF", table);
    expectThrowsWith(
        [&] { select(pair.indexed.path(), "MS_BOOKID", ids); },
        "索引 MASTER.MDX のタグ MS_BOOKID のキーの数 11 が表 MASTER.DBF のレコード数 10 "
        "と一致しません");
}

}  // namespace
