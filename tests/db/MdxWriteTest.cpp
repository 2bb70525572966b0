// MdxIndex writes: keys inserted into copies of the sample production indexes and into
// indexes it creates land where Perl's XBase reads them in key order, the trees pass the
// structural check, damaged or foreign-ordered trees are refused without a byte written,
// and a restore gives back the original pages.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DbError.h"
#include "DbfBuilder.h"
#include "ExpectError.h"
#include "IndexFixture.h"
#include "KeyOrder.h"
#include "LittleEndian.h"
#include "MdxIndex.h"
#include "OracleSkip.h"
#include "PerlMdx.h"
#include "PutLittleEndian.h"

using db::MdxIndex;
using Entry = db::MdxIndex::Entry;
using testsupport::expectThrowsWith;

namespace {

constexpr std::size_t kPage = 512;

std::map<std::string, std::string> listing(
    const std::vector<std::pair<std::string, std::vector<Entry>>>& tags) {
    std::map<std::string, std::string> out;
    for (const auto& [name, entries] : tags) {
        std::string& text = out[name];
        for (const auto& e : entries)
            text += std::to_string(e.record) + "\t" + testsupport::hexBytes(e.key) + "\n";
    }
    return out;
}

// "" when the listings agree, else the tag and the first line where they part (whole
// listings of thousands of lines make unreadable failure messages).
std::string difference(const std::map<std::string, std::string>& got,
                       const std::map<std::string, std::string>& want) {
    if (got.size() != want.size())
        return std::to_string(got.size()) + " tags, expected " + std::to_string(want.size());
    for (const auto& [name, text] : want) {
        const auto found = got.find(name);
        if (found == got.end()) return "no tag " + name;
        const std::string& other = found->second;
        if (other == text) continue;
        std::size_t line = 1;
        std::size_t i = 0;
        while (i < text.size() && i < other.size() && text[i] == other[i])
            if (text[i++] == '\n') ++line;
        const auto lineAt = [&](const std::string& s) {
            const std::size_t start = s.rfind('\n', i == 0 ? 0 : i - 1);
            const std::size_t from = start == std::string::npos || i == 0 ? 0 : start + 1;
            return s.substr(from, s.find('\n', from) - from);
        };
        return "tag " + name + " line " + std::to_string(line) + ": got '" + lineAt(other) +
               "', expected '" + lineAt(text) + "'";
    }
    return "";
}

// A small deterministic random sequence.
struct Random {
    std::uint64_t state;
    std::uint32_t next(std::uint32_t bound) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::uint32_t>((state >> 33) % bound);
    }
};

std::string padded(std::string text, std::size_t length) {
    text.resize(length, ' ');
    return text;
}

// A 12-byte BCD key of an integer, as dBASE stores an N key (byte 1 as in the samples).
std::string bcd(long long value) {
    std::string key(12, '\0');
    if (value == 0) {
        key[0] = 0x34;
        key[1] = 0x01;
        return key;
    }
    const std::string digits = std::to_string(value < 0 ? -value : value);
    key[0] = static_cast<char>(0x34 + digits.size());
    key[1] = static_cast<char>(0x29 | (value < 0 ? 0x80 : 0));
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const int d = digits[i] - '0';
        key[2 + i / 2] = static_cast<char>(key[2 + i / 2] | (i % 2 == 0 ? d << 4 : d));
    }
    return key;
}

std::string day(double julian) {
    std::string key(8, '\0');
    std::uint64_t bits = 0;
    std::memcpy(&bits, &julian, sizeof bits);
    db::LittleEndian::write64(key.data(), bits);
    return key;
}

// Levels of a tag's tree, counted down its first pointers from the bytes.
int depthOf(const std::string& file, const db::MdxTag& tag, std::size_t blockSize) {
    std::uint32_t page = tag.rootPage;
    for (int depth = 1; depth < 50; ++depth) {
        const std::size_t at = page * kPage;
        const std::uint32_t count = db::LittleEndian::read32(file, at);
        const std::size_t after = at + 8 + std::size_t{count} * tag.itemLength;
        if (after + 4 > at + blockSize || db::LittleEndian::read32(file, after) == 0) return depth;
        page = db::LittleEndian::read32(file, at + 8);
    }
    return -1;
}

// New entries for a tag of one of the samples: keys before, among and after the existing
// ones, duplicates of existing keys, and many scattered ones (to split nodes).
std::vector<Entry> newEntriesFor(const db::MdxTag& tag, const std::vector<Entry>& existing,
                                 std::uint32_t firstRecord, std::size_t many) {
    std::vector<Entry> out;
    std::uint32_t record = firstRecord;
    Random random{tag.headerPage * 7919ULL + 1};
    const auto add = [&](std::string key) { out.push_back({std::move(key), record++}); };
    for (std::size_t i = 0; i < 3 && !existing.empty(); ++i)
        add(existing[existing.size() / (i + 2)].key);  // duplicates
    if (tag.keyType == 'N') {
        for (long long v : {-5LL, 1LL, 12LL, 17LL, 99LL, 4000LL}) add(bcd(v));
        for (std::size_t i = 0; i < many; ++i)
            add(bcd(static_cast<long long>(random.next(2000)) - 500));
        return out;
    }
    for (const char* text : {"!", "!!", "0", "M", "MM", "~", "~~"})
        add(padded(text, tag.keyLength));
    for (std::size_t i = 0; i < many; ++i) {
        std::string text;
        const std::size_t length =
            1 + random.next(static_cast<std::uint32_t>(std::min<std::size_t>(tag.keyLength, 12)));
        for (std::size_t k = 0; k < length; ++k) text += static_cast<char>('A' + random.next(26));
        add(padded(text, tag.keyLength));
    }
    return out;
}

TEST(MdxWriteSamples, InsertedKeysReadByPerlInTheirPlaces) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    const struct {
        const char* file;
        std::size_t many;  // scattered new keys per tag
    } cases[] = {
        {"jdbfdriver/index/TEST.MDX", 6000},
        {"tDBF/tdbf_demo.mdx", 15000},
        {"tDBF/disco.mdx", 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        testsupport::TempDir dir;
        const auto path = dir / "COPY.MDX";
        std::filesystem::copy_file(*root / c.file, path);
        MdxIndex index = MdxIndex::openForUpdate(path);
        EXPECT_EQ(index.check(), std::vector<std::string>{}) << "the sample as written";
        std::uint32_t next = 1;
        std::map<std::string, std::vector<Entry>> before;
        for (const auto& tag : index.tags()) {
            before[tag.name] = index.entries(tag);
            for (const auto& e : before[tag.name]) next = std::max(next, e.record + 1);
        }
        std::vector<MdxIndex::TagInsert> inserts;
        std::vector<std::pair<std::string, std::vector<Entry>>> want;
        for (const auto& tag : index.tags()) {
            auto added = newEntriesFor(tag, before[tag.name], next, c.many);
            std::vector<Entry> all = before[tag.name];
            all.insert(all.end(), added.begin(), added.end());
            want.emplace_back(tag.name, testsupport::asTagHolds(tag, std::move(all)));
            inserts.push_back({tag.name, std::move(added)});
        }
        const std::vector<int> depthBefore = [&] {
            std::vector<int> d;
            const std::string bytes = testsupport::readFileBytes(path);
            for (const auto& tag : index.tags())
                d.push_back(depthOf(bytes, tag, index.blockSize()));
            return d;
        }();
        index.apply(index.planInsert(inserts));

        EXPECT_EQ(difference(testsupport::perlMdxByTag(path), listing(want)), "");
        EXPECT_EQ(index.check(), std::vector<std::string>{});
        // The inserts split leaves and inner nodes: three levels at least.
        const std::string bytes = testsupport::readFileBytes(path);
        for (std::size_t i = 0; i < index.tags().size(); ++i) {
            const int depth = depthOf(bytes, index.tags()[i], index.blockSize());
            EXPECT_GE(depth, 3) << index.tags()[i].name;
            EXPECT_GE(depth, depthBefore[i]) << index.tags()[i].name;
        }
        // The header counts every page the file holds, and other programs' readers agree.
        EXPECT_EQ(db::LittleEndian::read32(bytes, 32) * kPage, bytes.size());
    }
}

// A few entries at the end of a big tag touch only the pages on their path.
TEST(MdxWriteSamples, AnInsertWritesOnlyThePagesOnItsPath) {
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    testsupport::TempDir dir;
    const auto path = dir / "DISCO.MDX";
    std::filesystem::copy_file(*root / "tDBF/disco.mdx", path);
    MdxIndex index = MdxIndex::openForUpdate(path);
    const db::MdxTag tag = index.tags().at(0);
    const std::vector<MdxIndex::TagInsert> inserts = {
        {tag.name, {{padded("ZZTOP", 20), 2000}, {padded("ZZTOP", 20), 2001}}}};
    const db::MdxChanges changes = index.planInsert(inserts);
    // The file header, the tag header and the one leaf the keys go into.
    ASSERT_EQ(changes.pages.size(), 3u);
    EXPECT_EQ(changes.pages[0].page, 0u);
    EXPECT_EQ(changes.pages[1].page, tag.headerPage);
    EXPECT_EQ(changes.pages[2].before.size(), index.blockSize());
    for (std::size_t i = 1; i < changes.pages.size(); ++i)
        EXPECT_LT(changes.pages[i - 1].page, changes.pages[i].page);
}

std::vector<db::MdxTagDef> createdTagDefs() {
    return {
        {"NAME", "NAME", "", 'C', 4, false, false},
        {"PRICE", "PRICE", "PRICE > 0", 'N', 12, false, true},
        {"BORN", "BORN", "", 'D', 8, false, false},
        {"CODE", "UPPER(CODE)", ".NOT. DELETED()", 'C', 6, true, false},
    };
}

TEST(MdxWriteCreated, FiftyThousandKeysReadByPerlInOrder) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    testsupport::TempDir dir;
    const auto path = dir / "REG.MDX";
    const auto tagDefs = createdTagDefs();
    MdxIndex::create(path, "REGISTER", 0x13, tagDefs);
    MdxIndex index = MdxIndex::openForUpdate(path);
    ASSERT_EQ(index.tags().size(), tagDefs.size());
    for (std::size_t i = 0; i < tagDefs.size(); ++i) {
        const auto& t = index.tags()[i];
        EXPECT_EQ(t.name, tagDefs[i].name);
        EXPECT_EQ(t.keyExpression, tagDefs[i].keyExpression);
        EXPECT_EQ(t.forExpression, tagDefs[i].forExpression);
        EXPECT_EQ(t.keyType, tagDefs[i].keyType);
        EXPECT_EQ(t.unique, tagDefs[i].unique);
        EXPECT_EQ(t.descending, tagDefs[i].descending);
    }
    EXPECT_EQ(index.check(), std::vector<std::string>{});
    EXPECT_EQ(testsupport::perlMdxListing(path), "TAG BORN\nTAG CODE\nTAG NAME\nTAG PRICE\n");

    // Two batches, the second into the trees the first built.
    Random random{42};
    std::map<std::string, std::vector<Entry>> all;
    std::uint32_t record = 1;
    for (const std::size_t batch : {30000u, 20000u}) {
        std::vector<MdxIndex::TagInsert> inserts;
        inserts.reserve(tagDefs.size());
        for (const auto& def : tagDefs) inserts.push_back({def.name, {}});
        for (std::size_t i = 0; i < batch; ++i, ++record) {
            std::string name;
            for (int k = 0; k < 4; ++k) name += static_cast<char>('A' + random.next(6));
            std::string code = "C" + std::to_string(random.next(9000));
            inserts[0].entries.push_back({name, record});
            inserts[1].entries.push_back(
                {bcd(static_cast<long long>(random.next(100000)) - 50000), record});
            inserts[2].entries.push_back({day(2440000.0 + random.next(20000)), record});
            inserts[3].entries.push_back({padded(code, 6), record});
        }
        for (const auto& insert : inserts)
            all[insert.tagName].insert(all[insert.tagName].end(), insert.entries.begin(),
                                       insert.entries.end());
        index.apply(index.planInsert(inserts));
    }
    std::vector<std::pair<std::string, std::vector<Entry>>> want;
    for (const auto& tag : index.tags())
        want.emplace_back(tag.name, testsupport::asTagHolds(tag, all[tag.name]));
    EXPECT_EQ(difference(testsupport::perlMdxByTag(path), listing(want)), "");
    EXPECT_EQ(index.check(), std::vector<std::string>{});
    const std::string bytes = testsupport::readFileBytes(path);
    EXPECT_EQ(depthOf(bytes, index.tags()[0], index.blockSize()), 3) << "NAME: 4-byte keys";
    EXPECT_EQ(db::LittleEndian::read32(bytes, 32) * kPage, bytes.size());
}

// Reads through the object that wrote see what it wrote: the tag headers and nodes read
// (and read ahead) before a write are not served again after it.
TEST(MdxWriteCreated, ReadsAfterAWriteSeeIt) {
    testsupport::TempDir dir;
    const auto path = dir / "T.MDX";
    MdxIndex::create(path, "T", 0x13, {{"K", "K", "", 'C', 4, false, false}});
    MdxIndex index = MdxIndex::openForUpdate(path);
    EXPECT_TRUE(index.entries(index.tags().at(0)).empty());
    for (std::uint32_t record = 1; record <= 3; ++record) {
        index.apply(index.planInsert({{"K", {{"KEY" + std::to_string(record), record}}}}));
        const auto entries = index.entries(index.tags().at(0));
        ASSERT_EQ(entries.size(), record);
        EXPECT_EQ(entries.back().key, "KEY" + std::to_string(record));
    }
}

// The tag table holds 47 entries, the last ending where the first block begins: an index
// of 47 tags opens with every tag (it did not once the table passed the first 1024 bytes),
// each tag takes keys, and the check finds nothing wrong.
TEST(MdxWriteCreated, HoldsAsManyTagsAsTheTagTableHas) {
    testsupport::TempDir dir;
    const auto path = dir / "MANY.MDX";
    std::vector<db::MdxTagDef> tagDefs;
    for (int i = 1; i <= 47; ++i) {
        const std::string name = "T" + std::to_string(i);
        tagDefs.push_back({name, name, "", 'C', 4, false, false});
    }
    MdxIndex::create(path, "T", 0x13, tagDefs);
    MdxIndex index = MdxIndex::openForUpdate(path);
    ASSERT_EQ(index.tags().size(), 47u);
    EXPECT_EQ(index.tags().back().name, "T47");
    std::vector<MdxIndex::TagInsert> inserts;
    inserts.reserve(tagDefs.size());
    for (const auto& def : tagDefs)
        inserts.push_back({def.name, {{padded("K" + def.name.substr(1), 4), 1}}});
    index.apply(index.planInsert(inserts));
    for (const auto& tag : index.tags()) {
        SCOPED_TRACE(tag.name);
        const auto entries = index.entries(tag);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].key, padded("K" + tag.name.substr(1), 4));
    }
    EXPECT_EQ(index.check(), std::vector<std::string>{});

    tagDefs.push_back({"T48", "T48", "", 'C', 4, false, false});
    expectThrowsWith([&] { MdxIndex::create(dir / "MORE.MDX", "T", 0x13, tagDefs); },
                     "タグの数 48 は 1 から 47 です");
}

TEST(MdxWriteCreated, RefusesTagsItCannotHold) {
    testsupport::TempDir dir;
    const auto path = dir / "BAD.MDX";
    const auto with = [](const std::function<void(db::MdxTagDef&)>& change) {
        auto tagDefs = createdTagDefs();
        change(tagDefs[1]);
        return tagDefs;
    };
    const struct {
        const char* what;
        std::vector<db::MdxTagDef> tagDefs;
        const char* message;
    } cases[] = {
        {"no tags", {}, "タグの数"},
        {"name too long", with([](auto& s) { s.name = "ELEVENCHARS"; }), "タグ名"},
        {"name twice", with([](auto& s) { s.name = "NAME"; }), "二つ"},
        {"N key of 8 bytes", with([](auto& s) { s.keyLength = 8; }), "キーの型"},
        {"key type L", with([](auto& s) { s.keyType = 'L'; }), "キーの型"},
        {"FOR too long", with([](auto& s) { s.forExpression = std::string(300, 'X'); }), "FOR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectThrowsWith([&] { MdxIndex::create(path, "T", 0x13, c.tagDefs); }, c.message);
    }
}

// A created index with one C tag of 4-byte keys, filled with 400 entries: a root over a
// few leaves. Returns the file's bytes.
std::string filledIndex(const std::filesystem::path& path) {
    MdxIndex::create(path, "T", 0x13, {{"K", "K", "", 'C', 4, false, false}});
    MdxIndex index = MdxIndex::openForUpdate(path);
    std::vector<Entry> entries;
    for (std::uint32_t i = 0; i < 400; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%04u", i * 7 % 1000);
        entries.push_back({text, i + 1});
    }
    index.apply(index.planInsert({{"K", entries}}));
    return testsupport::readFileBytes(path);
}

TEST(MdxWriteRefusals, DamagedOrForeignOrderedTreesAreNotWritten) {
    testsupport::TempDir dir;
    const auto path = dir / "IDX.MDX";
    const std::string good = filledIndex(path);
    MdxIndex probe = MdxIndex::open(path);
    const db::MdxTag tag = probe.tags().at(0);
    ASSERT_EQ(depthOf(good, tag, 1024), 2);
    const std::size_t rootAt = tag.rootPage * kPage;
    const std::uint32_t leafPage = db::LittleEndian::read32(good, rootAt + 8);
    const std::size_t leaf = leafPage * kPage;
    const std::size_t item = tag.itemLength;
    const std::size_t header = tag.headerPage * kPage;
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        std::vector<Entry> entries;
        const char* message;
    } cases[] = {
        {"two keys of a leaf swapped (another collation)",
         [&](std::string& f) {
             std::swap_ranges(f.begin() + static_cast<long>(leaf + 12),
                              f.begin() + static_cast<long>(leaf + 16),
                              f.begin() + static_cast<long>(leaf + 12 + item));
         },
         {{"0001", 1000}},
         "索引の順に並んでいません (別の照合順"},
        {"a leaf's last key above its parent's separator",
         [&](std::string& f) {
             const std::uint32_t count = db::LittleEndian::read32(f, leaf);
             f.replace(leaf + 8 + (count - 1) * item + 4, 4, "~~~~");
         },
         {{"0001", 1000}},
         "親の節"},
        {"root past the pages the header counts",
         [&](std::string& f) { testsupport::put32(f, 32, tag.rootPage); },
         {{"0001", 1000}},
         "見出しの数えるページ"},
        {"inner node pointing at itself",
         [&](std::string& f) { testsupport::put32(f, rootAt + 8, tag.rootPage); },
         {{"0001", 1000}},
         "循環"},
        {"key count beyond the block",
         [&](std::string& f) { testsupport::put32(f, leaf, 500); },
         {{"0001", 1000}},
         "キーの数"},
        {"node over the tag header",
         [&](std::string& f) { testsupport::put32(f, rootAt + 8, tag.headerPage); },
         {{"0001", 1000}},
         "見出しと重なって"},
        {"maximum keys beyond the block",
         [&](std::string& f) { testsupport::put16(f, header + 14, 200); },
         {{"0001", 1000}},
         "最大数"},
        {"an entry of the wrong key length", [](std::string&) {}, {{"00001", 1000}}, "キーの長さ"},
        {"a new record before an equal key's record", [](std::string&) {}, {{"0007", 1}}, "より前"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.damage(bytes);
        testsupport::writeFileBytes(path, bytes);
        expectThrowsWith(
            [&] {
                MdxIndex index = MdxIndex::openForUpdate(path);
                index.planInsert({{"K", c.entries}});
            },
            c.message);
        expectThrowsWith(
            [&] {
                MdxIndex index = MdxIndex::openForUpdate(path);
                index.planInsert({{"K", c.entries}});
            },
            "IDX.MDX");
        EXPECT_EQ(testsupport::readFileBytes(path), bytes);
    }
    testsupport::writeFileBytes(path, good);
    MdxIndex index = MdxIndex::openForUpdate(path);
    expectThrowsWith([&] { index.planInsert({{"NOPE", {{"0001", 1000}}}}); }, "NOPE");
}

TEST(MdxWriteRefusals, TheCheckFindsWhatIsWrong) {
    testsupport::TempDir dir;
    const auto path = dir / "IDX.MDX";
    const std::string good = filledIndex(path);
    const db::MdxTag tag = MdxIndex::open(path).tags().at(0);
    const std::size_t rootAt = tag.rootPage * kPage;
    const std::uint32_t leafPage = db::LittleEndian::read32(good, rootAt + 8);
    const std::size_t leaf = leafPage * kPage;
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        const char* message;
    } cases[] = {
        {"keys out of order", [&](std::string& f) { f.replace(leaf + 12, 4, "9999"); }, "前の順"},
        {"separator other than the child's last key",
         [&](std::string& f) { f.replace(rootAt + 12, 4, "0000"); }, "最後のキー"},
        {"a leaf reached twice",
         [&](std::string& f) { testsupport::put32(f, rootAt + 8 + tag.itemLength, leafPage); },
         "でもあります"},
        {"page count below the nodes", [&](std::string& f) { testsupport::put32(f, 32, 8); },
         "見出しの数えるページ"},
        {"last leaf naming a live leaf, not the last",
         [&](std::string& f) { testsupport::put32(f, tag.headerPage * kPage + 252, leafPage); },
         "最後の葉"},
        {"first leaf past the counted pages",
         [&](std::string& f) { testsupport::put32(f, tag.headerPage * kPage + 248, 0xFFFF); },
         "最初の葉"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        c.damage(bytes);
        testsupport::writeFileBytes(path, bytes);
        MdxIndex index = MdxIndex::open(path);
        const auto problems = index.check();
        ASSERT_FALSE(problems.empty());
        EXPECT_NE(problems.front().find(c.message), std::string::npos) << problems.front();
    }
}

// xbase64 leaves a tag's pages-used counter at one block when it builds a whole tree, and
// its first-leaf pointer on a first leaf it unlinked: valid indexes, not reported.
TEST(MdxWriteRefusals, TheCheckTakesWhatAnotherWriterLeavesAsSound) {
    testsupport::TempDir dir;
    const auto path = dir / "IDX.MDX";
    const std::string good = filledIndex(path);
    const db::MdxTag tag = MdxIndex::open(path).tags().at(0);
    const std::size_t header = tag.headerPage * kPage;
    const std::uint32_t firstLeaf = db::LittleEndian::read32(good, header + 248);
    // The first leaf holds the lowest entries of filledIndex, in key then record order.
    std::vector<Entry> lowest;
    for (std::uint32_t i = 0; i < 400; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "%04u", i * 7 % 1000);
        lowest.push_back({text, i + 1});
    }
    std::sort(lowest.begin(), lowest.end(), [](const Entry& a, const Entry& b) {
        return a.key != b.key ? a.key < b.key : a.record < b.record;
    });
    lowest.resize(db::LittleEndian::read32(good, firstLeaf * kPage));
    {
        MdxIndex index = MdxIndex::openForUpdate(path);
        index.apply(index.planChange({{"K", lowest, {}}}, {}, {}));
    }
    std::string bytes = testsupport::readFileBytes(path);
    ASSERT_NE(db::LittleEndian::read32(bytes, header + 248), firstLeaf);
    testsupport::put32(bytes, header + 248, firstLeaf);
    testsupport::put32(bytes, header + 4, 2);
    testsupport::writeFileBytes(path, bytes);
    MdxIndex reread = MdxIndex::open(path);
    EXPECT_EQ(reread.check(), std::vector<std::string>{});
    EXPECT_EQ(reread.entries(reread.tags().at(0)).size(), 400 - lowest.size());
}

TEST(MdxWriteRestore, RestoreGivesBackEveryCountedPage) {
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    testsupport::TempDir dir;
    const auto path = dir / "DISCO.MDX";
    std::filesystem::copy_file(*root / "tDBF/disco.mdx", path);
    const std::string original = testsupport::readFileBytes(path);
    MdxIndex index = MdxIndex::openForUpdate(path);
    const db::MdxTag tag = index.tags().at(0);
    const auto entries = index.entries(tag);
    std::vector<Entry> added;
    for (std::uint32_t i = 0; i < 2000; ++i)
        added.push_back({entries[std::size_t{i} * 7 % entries.size()].key, 5000 + i});
    const db::MdxChanges changes = index.planInsert({{tag.name, added}});
    for (const auto& write : changes.pages)
        EXPECT_EQ(write.before.empty(), write.page >= db::LittleEndian::read32(original, 32))
            << write.page;
    index.apply(changes);
    ASSERT_NE(testsupport::readFileBytes(path).substr(0, original.size()), original);
    index.restore(changes);
    const std::string restored = testsupport::readFileBytes(path);
    EXPECT_EQ(restored.substr(0, original.size()), original);
    EXPECT_EQ(index.tags().at(0).rootPage, tag.rootPage);
    const auto again = index.entries(index.tags().at(0));
    ASSERT_EQ(again.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(again[i].key, entries[i].key);
        EXPECT_EQ(again[i].record, entries[i].record);
    }
    EXPECT_EQ(index.check(), std::vector<std::string>{});
}

}  // namespace
