// Rebuilding a production index from its table (DbfTable::rebuildIndex, what the reindex
// tool runs): every tag keeps its definition and the file its block size while its keys
// become exactly those of the counted records; a stale undo log goes; anything that
// cannot be rebuilt is refused with every file as it was; the table's and the index's
// locks are waited for; a power failure anywhere leaves the old index or the new one.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ByteRangeLock.h"
#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "IndexFixture.h"
#include "MdxIndex.h"
#include "PowerFailureTrial.h"
#include "ScopedLockTimeout.h"

using db::DbfTable;
using db::MdxTagDef;
using testsupport::expectIndexMatchesTable;
using testsupport::expectThrowsWith;

namespace {

const std::vector<testsupport::FieldDescriptor> kColumns = {
    {"ID", 'C', 6}, {"TITLE", 'C', 10}, {"PRICE", 'N', 8}, {"BORN", 'D'}};

// Keys of each type, an expression, FOR conditions (one on the record's number), a
// descending and a unique tag.
const std::vector<MdxTagDef> kTags = {
    {"ID", "ID", "", 'C', 6, false, false},
    {"NO", "STR(RECNO(),5)", "RECNO() > 10", 'C', 5, false, false},
    {"UTITLE", "UPPER(TITLE)", "", 'C', 10, false, false},
    {"PRICE", "PRICE", "", 'N', 12, false, false},
    {"BORN", "BORN", "", 'D', 8, false, true},
    {"LIVE", "ID", ".NOT. DELETED()", 'C', 6, false, false},
    {"FIRST", "TITLE", "", 'C', 10, true, false},
};

// A table of count records (every seventh deleted, titles repeating) in dir.
std::filesystem::path table(const testsupport::TempDir& dir, int count) {
    testsupport::DbfBuilder builder(0x8B, kColumns);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(100000 + (i * 7919) % 90000);
        const std::string price = std::to_string((i * 37) % 1000);
        builder.record(
            {"A" + n.substr(1), "title" + std::to_string(i % 37),
             std::string(8 - price.size(), ' ') + price, std::to_string(19900101 + i % 28)},
            i % 7 == 3);
    }
    return builder.write(dir / "T.DBF");
}

std::string filesOf(const testsupport::TempDir& dir) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        all += entry.path().filename().string() + "\n" + testsupport::readFileBytes(entry.path());
    return all;
}

DbfTable::RebuiltIndex rebuild(const testsupport::TempDir& dir) {
    return DbfTable::rebuildIndex(dir.path(), "t.dbf");
}

}  // namespace

// Indexes out of step each way (no keys at all; keys of records past the count) and one
// damaged in its tree, in blocks of 1024 and 2048 bytes, come out holding exactly the
// counted records' keys, with the tags and the block size they had.
TEST(IndexRebuild, EveryTagGetsTheTablesKeysAndKeepsItsDefinition) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path& table, std::uint32_t block)> spoil;
    } cases[] = {
        {"no keys",
         [](const std::filesystem::path& t, std::uint32_t block) {
             db::MdxIndex::create(t.parent_path() / "T.MDX", "T", 0x13, kTags, block);
         }},
        {"keys past the count",
         [](const std::filesystem::path& t, std::uint32_t block) {
             db::MdxIndex index = db::MdxIndex::openForUpdate(t.parent_path() / "T.MDX");
             (void)block;
             index.apply(
                 index.planInsert({{"ID", {{"Z00001", 900}}}, {"FIRST", {{"zz        ", 901}}}}));
         }},
        {"a root page past the end",
         [](const std::filesystem::path& t, std::uint32_t block) {
             std::string mdx = testsupport::readFileBytes(t.parent_path() / "T.MDX");
             const std::size_t header = std::size_t{4} * 512;  // the first tag's header
             mdx[header + 2] = '\x7F';
             (void)block;
             testsupport::writeFileBytes(t.parent_path() / "T.MDX", mdx);
         }},
    };
    for (const std::uint32_t block : {1024u, 2048u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", blocks of " + std::to_string(block));
            testsupport::TempDir dir;
            const auto t = table(dir, 3000);
            testsupport::writeProductionIndex(t, kTags, block);
            const std::vector<db::MdxTag> tags = db::MdxIndex::open(dir / "T.MDX").tags();
            c.spoil(t, block);

            const DbfTable::RebuiltIndex done = rebuild(dir);
            expectIndexMatchesTable(t);
            EXPECT_EQ(done.indexName, "T.MDX");
            EXPECT_EQ(done.records, 3000u);
            EXPECT_FALSE(done.undoLogRemoved);
            db::MdxIndex index = db::MdxIndex::open(dir / "T.MDX");
            EXPECT_EQ(index.blockSize(), block);
            ASSERT_EQ(index.tags().size(), tags.size());
            ASSERT_EQ(done.tagKeys.size(), tags.size());
            for (std::size_t i = 0; i < tags.size(); ++i) {
                const db::MdxTag& was = tags[i];
                const db::MdxTag& is = index.tags()[i];
                SCOPED_TRACE(was.name);
                EXPECT_EQ(is.name, was.name);
                EXPECT_EQ(is.keyExpression, was.keyExpression);
                EXPECT_EQ(is.forExpression, was.forExpression);
                EXPECT_EQ(is.keyType, was.keyType);
                EXPECT_EQ(is.keyLength, was.keyLength);
                EXPECT_EQ(is.unique, was.unique);
                EXPECT_EQ(is.descending, was.descending);
                EXPECT_EQ(done.tagKeys[i].first, was.name);
                EXPECT_EQ(done.tagKeys[i].second, index.entries(is).size());
            }
            EXPECT_FALSE(std::filesystem::exists(dir / "T.MDX.new"));
        }
    }
}

// The undo log of an interrupted update of the old index, which would undo pages of the
// new one, goes once the new index is in place.
TEST(IndexRebuild, AStaleUndoLogIsRemoved) {
    testsupport::TempDir dir;
    const auto t = table(dir, 20);
    testsupport::writeProductionIndex(t, kTags);
    testsupport::writeFileBytes(dir / "T.MDX.UNDO", "a log the index no longer matches");
    EXPECT_TRUE(rebuild(dir).undoLogRemoved);
    expectIndexMatchesTable(t);  // which expects no undo log either
    DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
        ->append({db::Text{"Q00001"}, db::Text{"new"}, std::int64_t{5}, db::Date{2001, 2, 3}});
    expectIndexMatchesTable(t);
}

// What cannot be rebuilt is refused before anything is written: a tag beyond the engine,
// a key that cannot be made, an index whose tag table cannot be read, no index at all.
TEST(IndexRebuild, RefusedWithEveryFileAsItWas) {
    const struct {
        const char* what;
        std::function<void(const testsupport::TempDir&)> make;
        const char* message;
    } cases[] = {
        {"a key expression beyond the engine",
         [](const testsupport::TempDir& dir) {
             table(dir, 5);
             std::vector<MdxTagDef> tags = kTags;
             tags.push_back({"ODD", "SOUNDEX(TITLE)", "", 'C', 4, false, false});
             db::MdxIndex::create(dir / "T.MDX", "T", 0x13, tags);
         },
         "索引 T.MDX のタグ ODD の式 \"SOUNDEX(TITLE)\" は扱えません"},
        {"a blank date in a date key",
         [](const testsupport::TempDir& dir) {
             testsupport::DbfBuilder(0x8B, kColumns)
                 .record({"A1", "x", "       1", "20000101"})
                 .record({"A2", "y", "       2", ""})
                 .write(dir / "T.DBF");
             db::MdxIndex::create(dir / "T.MDX", "T", 0x13, kTags);
         },
         "タグ BORN"},
        {"a tag count beyond the tag table",
         [](const testsupport::TempDir& dir) {
             table(dir, 5);
             db::MdxIndex::create(dir / "T.MDX", "T", 0x13, kTags);
             std::string mdx = testsupport::readFileBytes(dir / "T.MDX");
             mdx[28] = 60;
             testsupport::writeFileBytes(dir / "T.MDX", mdx);
         },
         "索引ファイル T.MDX が壊れています"},
        {"no index", [](const testsupport::TempDir& dir) { table(dir, 5); },
         "表 T.DBF の索引ファイル T.MDX がありません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        c.make(dir);
        const std::string before = filesOf(dir);
        expectThrowsWith([&] { rebuild(dir); }, c.message);
        EXPECT_TRUE(filesOf(dir) == before) << "a file changed, or one was left";
    }
}

// The rebuild waits for the table's append lock and the index's lock, as an append
// would, and gives up naming what is busy.
TEST(IndexRebuild, WaitsForTheTablesAndTheIndexsLocks) {
    const struct {
        const char* file;
        std::uint64_t lock;
        const char* message;
    } cases[] = {
        {"T.DBF", db::ByteRangeLock::kAppendLock, "表 T.DBF は他の利用者が更新中です"},
        {"T.DBF", db::ByteRangeLock::kHeaderLock, "表 T.DBF は他の利用者が更新中です"},
        {"T.MDX", db::ByteRangeLock::kHeaderLock, "表 T.DBF の索引 T.MDX は他の利用者が更新中です"},
    };
    testsupport::ScopedLockTimeout quick(std::chrono::milliseconds(100));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " locked");
        testsupport::TempDir dir;
        testsupport::writeProductionIndex(table(dir, 5), {kTags[0]});
        db::MdxIndex::create(dir / "T.MDX", "T", 0x13, {kTags[0]});  // keys to be rebuilt
        const std::string before = filesOf(dir);
        const auto other =
            db::FileSystem::system().open(dir / c.file, db::FileSystem::Mode::ReadWrite);
        ASSERT_TRUE(other->tryLock(c.lock, 1));
        expectThrowsWith([&] { rebuild(dir); }, c.message);
        other->unlock(c.lock, 1);
        EXPECT_TRUE(filesOf(dir) == before) << "a file changed";
    }
}

// Whatever a power failure keeps of the rebuild's writes, the index is the old one or the
// new one, whole, and a rebuild run again ends with the new one and no log.
TEST(IndexRebuild, APowerFailureAnywhereLeavesTheOldIndexOrTheNew) {
    const auto prepare = [](const testsupport::TempDir& dir) {
        auto t = table(dir, 400);
        testsupport::writeProductionIndex(t, kTags);
        db::MdxIndex::create(dir / "T.MDX", "T", 0x13, kTags);  // no keys: out of step
        testsupport::writeFileBytes(dir / "T.MDX.UNDO", "stale");
        return t;
    };
    std::string oldIndex;
    std::string newIndex;
    std::uint64_t events = 0;
    {
        testsupport::TempDir dir;
        prepare(dir);
        oldIndex = testsupport::readFileBytes(dir / "T.MDX");
        events = testsupport::eventsOf([&] { rebuild(dir); });
        newIndex = testsupport::readFileBytes(dir / "T.MDX");
    }
    ASSERT_GT(events, 5u);
    testsupport::forEachPowerFailure(events, 1, [&](testsupport::PowerFailureTrial& trial) {
        testsupport::TempDir dir;
        const auto t = prepare(dir);
        trial.interrupt([&] { rebuild(dir); });
        const std::string index = testsupport::readFileBytes(dir / "T.MDX");
        EXPECT_TRUE(index == oldIndex || index == newIndex) << "the index is neither";
        rebuild(dir);
        expectIndexMatchesTable(t);
    });
}
