// The batch on a register whose MASTER.DBF and JOSEKI.DBF carry production indexes: the
// listed records move exactly once, JOSEKI.MDX gets their keys (also when a run is
// interrupted anywhere and the next completes it), MASTER.MDX keeps every key (a tag
// hiding deleted records loses the moved books'), and an index the engine cannot keep
// stops the batch before anything is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "CrashFileSystem.h"
#include "CreatedFileSizes.h"
#include "DbError.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "IndexFixture.h"
#include "MdxIndex.h"
#include "MdxTagDef.h"
#include "PowerFailureTrial.h"
#include "PutLittleEndian.h"
#include "RegisterFixture.h"
#include "ScopedWorkMemory.h"
#include "uModuleVessaro.h"

using batchtest::Register;
using batchtest::runBatch;
using db::MdxTagDef;
using testsupport::expectIndexMatchesTable;
using IdList = TModuleVessaro::IdList;

namespace {

const IdList kList{"A1", "B2", "C3", "Z9"};

const std::vector<MdxTagDef> kMasterTags = {
    {"MS_BOOKID", "MS_BOOKID", "", 'C', 13, false, false},
    {"ISBN", "MS_ISBN", "", 'C', 13, false, false},
};
// The master tags with one that hides deleted records, as a host may keep: the batch's
// deletes take the moved books' keys out of it.
const std::vector<MdxTagDef> kMasterTagsWithLive = {
    kMasterTags[0],
    kMasterTags[1],
    {"LIVE", "MS_BOOKID", ".NOT.DELETED()", 'C', 13, false, false},
};
const std::vector<MdxTagDef> kJosekiTags = {
    {"MS_BOOKID", "MS_BOOKID", "", 'C', 13, false, false},
    {"JSKDATE", "MS_JSKDATE", "", 'D', 8, false, false},
    {"LIVE", "MS_BOOKID", ".NOT. DELETED()", 'C', 13, false, false},
    {"DAYBOOK", "DTOS(MS_JSKDATE)+MS_BOOKID", "", 'C', 21, false, true},
};

// A register of five books (and extra after them), a memo among them, both tables indexed
// as the host keeps them.
void writeIndexedRegister(Register& reg, const std::vector<MdxTagDef>& josekiTags = kJosekiTags,
                          const std::vector<MdxTagDef>& masterTags = kMasterTags,
                          const std::vector<std::map<std::string, batchtest::Cell>>& extra = {}) {
    std::vector<std::map<std::string, batchtest::Cell>> rows = {
        {{"MS_BOOKID", "A1"}, {"MS_MEMO", std::string(700, 'm')}},
        {{"MS_BOOKID", "B2"}},
        {{"MS_BOOKID", "C3"}, {"MS_ISBN", "9784000000001"}},
        {{"MS_BOOKID", "D4"}},
        {{"MS_BOOKID", "E5"}},
    };
    rows.insert(rows.end(), extra.begin(), extra.end());
    reg.writeMaster(rows);
    reg.writeJoseki();
    testsupport::writeProductionIndex(reg.master(), masterTags);
    testsupport::writeProductionIndex(reg.joseki(), josekiTags);
}

std::vector<std::string> josekiRows(const Register& reg) {
    std::vector<std::string> rows;
    for (const auto& r : batchtest::readRecords(reg.joseki())) rows.push_back(r.dump());
    std::sort(rows.begin(), rows.end());
    return rows;
}

}  // namespace

TEST(IndexedRegister, ABatchMovesTheListedBooksAndKeepsBothIndexes) {
    for (const auto* masterTags : {&kMasterTags, &kMasterTagsWithLive}) {
        const bool live = masterTags == &kMasterTagsWithLive;
        SCOPED_TRACE(live ? "a master tag hiding deleted records" : "master tags of every record");
        Register reg;
        writeIndexedRegister(reg, kJosekiTags, *masterTags);
        const std::string masterIndex = testsupport::readFileBytes(reg.dir() / "MASTER.MDX");
        EXPECT_EQ(runBatch(kList), 3);
        expectIndexMatchesTable(reg.joseki());
        expectIndexMatchesTable(reg.master());
        // Without a tag on DELETED(), marking deleted changes no key: the master's index
        // is left as it was. With one, the moved books leave it.
        if (live) {
            db::MdxIndex index = db::MdxIndex::open(reg.dir() / "MASTER.MDX");
            EXPECT_EQ(index.entries(index.tags()[2]).size(), 2u);
        } else {
            EXPECT_EQ(testsupport::readFileBytes(reg.dir() / "MASTER.MDX"), masterIndex);
        }
        EXPECT_EQ(batchtest::readRecords(reg.joseki()).size(), 3u);
    }
}

// Also with a work memory so small that the copies are written in parts of two or one,
// under one hold of the locks, the index given the keys of all of them at the end.
TEST(IndexedRegister, APowerFailureAnywhereIsCompletedByTheNextRun) {
    std::vector<std::string> expected;
    {
        Register reg;
        writeIndexedRegister(reg);
        EXPECT_EQ(runBatch(kList), 3);
        expected = josekiRows(reg);
    }
    const struct {
        std::size_t workMemory;
        const std::vector<MdxTagDef>* masterTags;
    } runs[] = {{db::WorkMemory::kDefault, &kMasterTags},
                {std::size_t{2000}, &kMasterTags},
                {db::WorkMemory::kDefault, &kMasterTagsWithLive}};
    for (const auto& run : runs) {
        const std::size_t workMemory = run.workMemory;
        const std::vector<MdxTagDef>* const masterTags = run.masterTags;
        testsupport::ScopedWorkMemory memory(workMemory);
        std::uint64_t events = 0;
        {
            Register reg;
            writeIndexedRegister(reg, kJosekiTags, *masterTags);
            events = testsupport::eventsOf([] { EXPECT_EQ(runBatch(kList), 3); });
            EXPECT_EQ(josekiRows(reg), expected);
        }
        SCOPED_TRACE(
            "work memory " + std::to_string(workMemory) +
            (masterTags == &kMasterTagsWithLive ? ", a master tag hiding deleted records" : ""));
        testsupport::forEachPowerFailure(events, 3, [&](testsupport::PowerFailureTrial& trial) {
            Register reg;
            writeIndexedRegister(reg, kJosekiTags, *masterTags);
            trial.interrupt([] { runBatch(kList); });
            runBatch(kList);
            EXPECT_EQ(josekiRows(reg), expected);
            expectIndexMatchesTable(reg.joseki());
            expectIndexMatchesTable(reg.master());
        });
    }
}

// The free space a batch checks before its first write counts the master's delete too:
// with a MASTER.MDX tag hiding deleted records, the delete writes undo logs (and may add
// blocks) after every copy is in JOSEKI.DBF. A volume with room for the copies but not for
// that is refused before anything is written, whether the copies are appended at once
// or in parts; with the room asked for, the batch runs to the end.
TEST(IndexedRegister, AVolumeWithoutRoomForTheMastersDeleteStopsTheBatchBeforeAnyWrite) {
    for (const std::size_t workMemory : {db::WorkMemory::kDefault, std::size_t{2000}}) {
        SCOPED_TRACE("work memory " + std::to_string(workMemory));
        testsupport::ScopedWorkMemory memory(workMemory);
        // What the delete writes beside MASTER.MDX: its undo logs and the index's growth.
        std::uint64_t deleteWritten = 0;
        {
            Register reg;
            writeIndexedRegister(reg, kJosekiTags, kMasterTagsWithLive);
            const std::uint64_t start = std::filesystem::file_size(reg.dir() / "MASTER.MDX");
            testsupport::CreatedFileSizes sizes;
            EXPECT_EQ(runBatch(kList), 3);
            deleteWritten = sizes.total("MASTER.MDX.UNDO") +
                            std::filesystem::file_size(reg.dir() / "MASTER.MDX") - start;
        }
        ASSERT_GT(deleteWritten, 0u);
        // The bytes the first check asks for, on a volume with none free.
        const auto asked = [](const std::vector<MdxTagDef>& masterTags) {
            Register reg;
            writeIndexedRegister(reg, kJosekiTags, masterTags);
            testsupport::CrashFileSystem fs;
            fs.setFreeSpace(0);
            const std::string message =
                testsupport::messageOf<db::DbError>([] { runBatch(kList); });
            EXPECT_EQ(fs.events(), 0u) << "something was written";
            std::smatch figure;
            EXPECT_TRUE(std::regex_search(message, figure, std::regex("追加する ([0-9]+) バイト")))
                << message;
            return figure.empty() ? std::uint64_t{0} : std::stoull(figure[1]);
        };
        const std::uint64_t withDelete = asked(kMasterTagsWithLive);
        EXPECT_GE(withDelete, asked(kMasterTags) + deleteWritten);

        Register reg;
        writeIndexedRegister(reg, kJosekiTags, kMasterTagsWithLive);
        const std::string before = reg.snapshot();
        testsupport::CrashFileSystem fs;
        fs.setFreeSpace(withDelete - 1);
        testsupport::expectThrowsWith([] { runBatch(kList); }, "ディスクの空きが足りません");
        EXPECT_EQ(fs.events(), 0u) << "something was written";
        EXPECT_TRUE(reg.snapshot() == before) << "a file changed";
        fs.setFreeSpace(withDelete);
        EXPECT_EQ(runBatch(kList), 3);
        expectIndexMatchesTable(reg.joseki());
        expectIndexMatchesTable(reg.master());
    }
}

TEST(IndexedRegister, AnIndexTheEngineCannotKeepStopsTheBatchBeforeAnyWrite) {
    const struct {
        const char* name;
        std::vector<MdxTagDef> joseki;
        std::vector<MdxTagDef> master;
        const char* message;
    } cases[] = {
        {"a deaccession tag with an expression beyond the engine",
         {kJosekiTags[0], {"ODD", "SOUNDEX(MS_BOOKID)", "", 'C', 4, false, false}},
         kMasterTags,
         "タグ ODD の式 \"SOUNDEX(MS_BOOKID)\" は扱えません"},
        {"a unique master tag that hides deleted records",
         kJosekiTags,
         {kMasterTags[0], {"LIVE", "MS_BOOKID", ".NOT.DELETED()", 'C', 13, true, false}},
         "タグ LIVE は一意のタグで条件 (FOR .NOT.DELETED())"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Register reg;
        // The fixture cannot key a tag beyond the engine: such a tag is added empty, to an
        // index of the tags it can key, as the refusal comes before any key is read.
        std::vector<MdxTagDef> keyable;
        for (const auto& t : c.joseki)
            if (t.name != "ODD") keyable.push_back(t);
        writeIndexedRegister(reg, keyable, c.master);
        if (keyable.size() != c.joseki.size())
            db::MdxIndex::create(reg.dir() / "JOSEKI.MDX", "JOSEKI", 0x13, c.joseki);
        const std::string before = reg.snapshot();
        testsupport::expectThrowsWith([&] { runBatch(kList); }, c.message);
        EXPECT_TRUE(reg.snapshot() == before) << "a file changed";
        EXPECT_FALSE(std::filesystem::exists(reg.dir() / "VESSARO.JNL"));
    }
}

// The master tag the select goes through must hold one key per record, deleted ones
// included: a tag missing keys hides listed books from the select, and the run would
// report fewer moves as a success. A tag whose number of keys differs from the table's
// records, or whose root is not a node, stops the batch before anything is written. A
// unique tag (one key per distinct ID) is not counted, and a tag with a FOR condition
// is not searched at all.
TEST(IndexedRegister, AMasterTagNotKeyingEveryRecordStopsTheBatchBeforeAnyWrite) {
    // Changes the bytes of MASTER.MDX, given its tags MS_BOOKID (a single leaf over the
    // records) and ISBN.
    using Patch = std::function<void(std::string&, const db::MdxTag&, const db::MdxTag&)>;
    const auto patched = [](const Patch& patch) {
        return [patch](const std::filesystem::path& mdx) {
            const db::MdxIndex index = db::MdxIndex::open(mdx);
            std::string bytes = testsupport::readFileBytes(mdx);
            patch(bytes, index.tags().at(0), index.tags().at(1));
            testsupport::writeFileBytes(mdx, bytes);
        };
    };
    const auto root =
        [&](const std::function<std::uint32_t(const db::MdxTag&, const db::MdxTag&)>& page) {
            return patched(
                [page](std::string& b, const db::MdxTag& bookId, const db::MdxTag& isbn) {
                    testsupport::put32(b, std::size_t{bookId.headerPage} * 512, page(bookId, isbn));
                });
        };
    const auto extraKey = [](const std::filesystem::path& mdx) {
        db::MdxIndex index = db::MdxIndex::openForUpdate(mdx);
        index.apply(index.planInsert({{"MS_BOOKID", {{"Q7" + std::string(11, ' '), 6}}}}));
    };
    MdxTagDef uniqueBookId = kMasterTags[0];
    uniqueBookId.unique = true;
    MdxTagDef forBookId = kMasterTags[0];
    forBookId.forExpression = "MS_BOOKID <> 'E5'";
    const struct {
        const char* name;
        std::vector<MdxTagDef> master;
        std::function<void(const std::filesystem::path&)> damage;
        std::string message;  // empty: the batch moves the three listed books
        std::vector<std::map<std::string, batchtest::Cell>> extra = {};  // records after E5
    } cases[] = {
        {"a leaf's key count one short, its last entry cleared", kMasterTags,
         patched([](std::string& b, const db::MdxTag& bookId, const db::MdxTag&) {
             const std::size_t leaf = std::size_t{bookId.rootPage} * 512;
             testsupport::put32(b, leaf, 4);
             testsupport::put32(b, leaf + 8 + 4 * std::size_t{bookId.itemLength}, 0);
         }),
         "索引 MASTER.MDX のタグ MS_BOOKID のキーの数 4 が表 MASTER.DBF のレコード数 5 "
         "と一致しません。索引が壊れているため、図書館システムで索引を作り直してください"},
        // The record number after the last key then reads as an inner node's last pointer.
        {"a leaf's key count one short", kMasterTags,
         patched([](std::string& b, const db::MdxTag& bookId, const db::MdxTag&) {
             testsupport::put32(b, std::size_t{bookId.rootPage} * 512, 4);
         }),
         "索引ファイル MASTER.MDX が壊れています: タグ MS_BOOKID のページ 1 "
         "がファイルの見出しを指しています"},
        {"a key for a record the table does not count", kMasterTags, extraKey,
         "索引 MASTER.MDX のタグ MS_BOOKID のキーの数 6 が表 MASTER.DBF のレコード数 5 "
         "と一致しません"},
        {"the root in the tag table", kMasterTags,
         root([](const db::MdxTag&, const db::MdxTag&) { return 2u; }),
         "索引ファイル MASTER.MDX が壊れています: タグ MS_BOOKID のページ 2 "
         "がファイルの見出しを指しています"},
        {"the root at the tag's own header", kMasterTags,
         root([](const db::MdxTag& bookId, const db::MdxTag&) { return bookId.headerPage; }),
         "がタグ MS_BOOKID の見出しと重なっています"},
        {"the root at the other tag's header", kMasterTags,
         root([](const db::MdxTag&, const db::MdxTag& isbn) { return isbn.headerPage + 1; }),
         "がタグ ISBN の見出しと重なっています"},
        {"a unique tag over a repeated ID",
         {uniqueBookId, kMasterTags[1]},
         {},
         "",
         {{{"MS_BOOKID", "E5"}}}},
        {"a FOR tag missing records' keys", {forBookId, kMasterTags[1]}, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Register reg;
        writeIndexedRegister(reg, kJosekiTags, c.master, c.extra);
        if (c.damage) c.damage(reg.dir() / "MASTER.MDX");
        if (c.message.empty()) {
            EXPECT_EQ(runBatch(kList), 3);
            continue;
        }
        const std::string before = reg.snapshot();
        testsupport::expectThrowsWith([&] { runBatch(kList); }, c.message);
        EXPECT_TRUE(reg.snapshot() == before) << "a file changed";
        EXPECT_FALSE(std::filesystem::exists(reg.dir() / "VESSARO.JNL"));
    }
}
