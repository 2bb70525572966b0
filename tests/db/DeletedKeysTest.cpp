// Marking records deleted in a table whose production index has tags with a FOR condition
// on DELETED(): those tags lose the keys of the records marked (FOR .NOT. DELETED()) or
// gain them (FOR DELETED()), in trees of one to three levels, with leaves emptied and
// equal keys running over several leaves; other tags keep every key. Perl's XBase reads
// each tag as the engine does, and a power failure at any write of a delete leaves what
// the next update completes.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "CrashFileSystem.h"
#include "CreatedFileSizes.h"
#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "FlagKeysRegister.h"
#include "IndexFixture.h"
#include "MdxIndex.h"
#include "OracleSkip.h"
#include "PerlMdx.h"
#include "PowerFailureTrial.h"

using db::DbfTable;
using db::MdxTagDef;
using testsupport::expectIndexMatchesTable;

namespace {

using flagkeys::kTags;
using flagkeys::nameOf;
using flagkeys::registerOf;

// The levels of tag's tree, down its first children.
int levels(db::MdxIndex& index, const db::MdxTag& tag) {
    db::MdxIndex::Node node;
    int depth = 1;
    for (std::uint32_t page = tag.rootPage;; ++depth) {
        index.readNode(tag, page, node);
        if (!node.inner) return depth;
        page = node.view(tag).pointer(0);
    }
}

// "" when Perl's XBase reads every tag as the engine does, else the first tag where they part.
std::string perlDisagreement(const std::filesystem::path& mdx) {
    std::map<std::string, std::string> perl = testsupport::perlMdxByTag(mdx);
    db::MdxIndex index = db::MdxIndex::open(mdx);
    for (const auto& tag : index.tags()) {
        std::string ours;
        for (const auto& e : index.entries(tag))
            ours += std::to_string(e.record) + "\t" + testsupport::hexBytes(e.key) + "\n";
        if (perl[tag.name] != ours) return "tag " + tag.name + " differs";
    }
    return "";
}

// Marks the records of a table of n records that pick accepts, in record order (those
// stillWanted, when given, still accepts under their locks).
void markWhere(const testsupport::TempDir& dir, int n, const std::function<bool(int r)>& pick,
               const DbfTable::StillWanted& stillWanted = {}) {
    auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete);
    std::vector<DbfTable::Expected> marks;
    for (int r = 1; r <= n; ++r)
        if (pick(r))
            marks.push_back({static_cast<std::uint32_t>(r),
                             DbfTable::contentHash(t->readRecord(static_cast<std::uint32_t>(r)))});
    t->markDeletedAll(marks, stillWanted);
}

TEST(DeletedKeys, MarkedRecordsLeaveAndJoinTheTagsThatDependOnDeleted) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    for (const int n : {6, 60, 400}) {
        SCOPED_TRACE(std::to_string(n) + " records");
        testsupport::TempDir dir;
        const auto table = registerOf(dir, n);
        {
            db::MdxIndex index = db::MdxIndex::open(dir / "T.MDX");
            EXPECT_EQ(levels(index, index.tags()[1]), n == 6 ? 1 : n == 60 ? 2 : 3);
        }
        // Scattered records; then the records of a quarter of the names, which empties
        // the leaves holding them; then every record left, which empties the tags.
        const std::vector<std::pair<const char*, std::function<bool(int)>>> steps = {
            {"every third record", [](int r) { return r % 3 == 0; }},
            {"a run of names",
             [n](int r) { return nameOf(r, n) >= n / 4 && nameOf(r, n) < n / 2; }},
            {"the last record", [n](int r) { return r == n; }},
            {"every record", [](int) { return true; }},
        };
        for (const auto& [what, pick] : steps) {
            SCOPED_TRACE(what);
            markWhere(dir, n, pick);
            expectIndexMatchesTable(table);
            EXPECT_EQ(perlDisagreement(dir / "T.MDX"), "");
        }
        db::MdxIndex index = db::MdxIndex::open(dir / "T.MDX");
        EXPECT_EQ(index.entries(index.tags()[0]).size(), static_cast<std::size_t>(n));
        EXPECT_TRUE(index.entries(index.tags()[1]).empty());
        EXPECT_EQ(index.entries(index.tags()[2]).size(), static_cast<std::size_t>(n));
    }
}

// A single markDeleted keeps the tags too, and an index without such a tag is not written.
TEST(DeletedKeys, ADeleteChangesOnlyTheTagsThatDependOnDeleted) {
    testsupport::TempDir dir;
    const auto table = registerOf(dir, 60);
    testsupport::writeProductionIndex(table,
                                      {kTags[0], {"KINDS", "KIND", "", 'C', 100, false, false}});
    const std::string untouched = testsupport::readFileBytes(dir / "T.MDX");
    EXPECT_TRUE(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete)->markDeleted(5));
    EXPECT_EQ(testsupport::readFileBytes(dir / "T.MDX"), untouched);

    testsupport::writeProductionIndex(table, kTags);
    auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
    EXPECT_TRUE(t->markDeleted(7));
    EXPECT_FALSE(t->markDeleted(7));
    t.reset();
    expectIndexMatchesTable(table);
    EXPECT_FALSE(std::filesystem::exists(dir / "T.MDX.UNDO"));
}

// A power failure at any write or sync of a delete, whatever the disk kept of the writes
// not synced: the next update completes the index from the undo log, so that it holds the
// keys of exactly the records marked.
TEST(DeletedKeys, ADeleteInterruptedAnywhereIsCompletedByTheNextUpdate) {
    constexpr int kRecords = 60;
    const auto pick = [](int r) { return r % 2 == 0 || (r > 20 && r < 40); };
    std::uint64_t events = 0;
    {
        testsupport::TempDir dir;
        registerOf(dir, kRecords);
        events = testsupport::eventsOf([&] { markWhere(dir, kRecords, pick); });
    }
    ASSERT_GT(events, 6u);
    testsupport::forEachPowerFailure(events, 2, [&](testsupport::PowerFailureTrial& trial) {
        testsupport::TempDir dir;
        const auto table = registerOf(dir, kRecords);
        trial.interrupt([&] { markWhere(dir, kRecords, pick); });
        // The next update: a delete of one more record, or an append.
        if (trial.point().event % 2 == 0) {
            DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete)->markDeleted(1);
        } else {
            DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
                ->append({db::Text{"N99999"}, db::Text{"K9"}});
        }
        expectIndexMatchesTable(table);
    });
}

// The update completing an interrupted delete may be interrupted too, anywhere: a delete
// stopped with its log naming the records (some marked, the pages half written), then a
// delete of other records that completes it, interrupted at each of its writes.
TEST(DeletedKeys, ACompletionInterruptedAnywhereIsCompletedByTheNext) {
    constexpr int kRecords = 60;
    const auto pick = [](int r) { return r % 2 == 0; };
    const auto more = [](int r) { return r % 5 == 1; };
    std::uint64_t events = 0;
    {
        testsupport::TempDir dir;
        registerOf(dir, kRecords);
        events = testsupport::eventsOf([&] { markWhere(dir, kRecords, pick); });
    }
    std::vector<std::uint64_t> firsts;  // failures that leave a log
    for (std::uint64_t n = 1; n < events; ++n) {
        testsupport::TempDir dir;
        registerOf(dir, kRecords);
        testsupport::powerFailsAt({n, testsupport::CrashFileSystem::Outcome::AllLost, n},
                                  [&] { markWhere(dir, kRecords, pick); });
        if (std::filesystem::exists(dir / "T.MDX.UNDO")) firsts.push_back(n);
    }
    ASSERT_FALSE(firsts.empty());
    for (const std::uint64_t first : {firsts.front(), firsts[firsts.size() / 2], firsts.back()}) {
        SCOPED_TRACE("the first delete interrupted at event " + std::to_string(first));
        // The interrupted state is made once and copied for every trial: the delete writes
        // its pages on a second thread beside the marks, so which of its writes come
        // before event `first` varies from run to run, and with it the writes of the
        // completion counted below.
        testsupport::TempDir stopped;
        registerOf(stopped, kRecords);
        testsupport::powerFailsAt({first, testsupport::CrashFileSystem::Outcome::AllLost, first},
                                  [&] { markWhere(stopped, kRecords, pick); });
        const auto interrupted = [&](const testsupport::TempDir& dir) {
            // File by file: MinGW's std::filesystem::copy refuses a folder that exists.
            for (const auto& file : std::filesystem::directory_iterator(stopped.path()))
                std::filesystem::copy_file(file.path(), dir / file.path().filename().string(),
                                           std::filesystem::copy_options::overwrite_existing);
        };
        std::uint64_t completing = 0;
        {
            testsupport::TempDir dir;
            interrupted(dir);
            completing = testsupport::eventsOf([&] { markWhere(dir, kRecords, more); });
        }
        testsupport::forEachPowerFailure(completing, 1, [&](testsupport::PowerFailureTrial& trial) {
            testsupport::TempDir dir;
            interrupted(dir);
            trial.interrupt([&] { markWhere(dir, kRecords, more); });
            DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete)->markDeleted(kRecords);
            expectIndexMatchesTable(dir / "T.DBF");
        });
    }
}

// Records read as expected that the marks then leave alone (their caller turns them down
// under their locks): the pages written beside the marks took their keys out, and the
// delete gives them back before it returns.
const auto kEven = [](int r) { return r % 2 == 0; };
const DbfTable::StillWanted kNotThirds = [](std::uint32_t recno, db::BytesView) {
    return recno % 3 != 0;
};

TEST(DeletedKeys, RecordsTheMarksLeaveAloneKeepTheirKeys) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    const auto pick = kEven;
    for (const int n : {60, 400}) {
        SCOPED_TRACE(std::to_string(n) + " records");
        testsupport::TempDir dir;
        const auto table = registerOf(dir, n);
        markWhere(dir, n, pick, kNotThirds);
        EXPECT_FALSE(std::filesystem::exists(dir / "T.MDX.UNDO"));
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly);
        for (int r = 1; r <= n; ++r)
            EXPECT_EQ(DbfTable::isDeleted(t->readRecord(static_cast<std::uint32_t>(r))),
                      pick(r) && r % 3 != 0)
                << "record " << r;
        t.reset();
        expectIndexMatchesTable(table);
        EXPECT_EQ(perlDisagreement(dir / "T.MDX"), "");
    }
}

// The same delete, the power failing at any of its writes, the completion of the index
// from the log among them: the next update leaves the keys of exactly the records marked.
TEST(DeletedKeys, ADeleteWhoseMarksPartFromItsPlanIsCompletedWhereverThePowerFails) {
    const auto pick = kEven;
    constexpr int kRecords = 60;
    std::uint64_t events = 0;
    {
        testsupport::TempDir dir;
        registerOf(dir, kRecords);
        events = testsupport::eventsOf([&] { markWhere(dir, kRecords, pick, kNotThirds); });
    }
    testsupport::forEachPowerFailure(events, 1, [&](testsupport::PowerFailureTrial& trial) {
        testsupport::TempDir dir;
        const auto table = registerOf(dir, kRecords);
        trial.interrupt([&] { markWhere(dir, kRecords, pick, kNotThirds); });
        DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete)->markDeleted(1);
        expectIndexMatchesTable(table);
    });
}

// A key a record would get once marked that cannot be made (a number field holding no
// number, under FOR DELETED()) refuses the delete before anything is written.
TEST(DeletedKeys, AKeyThatCannotBeMadeRefusesTheDeleteWithNothingWritten) {
    testsupport::TempDir dir;
    const auto p = testsupport::DbfBuilder(0x03, {{"NAME", 'C', 6}, {"PRICE", 'N', 6}})
                       .record({"A1", "    12"})
                       .record({"A2", "  1x 2"})
                       .write(dir / "T.DBF");
    testsupport::writeProductionIndex(p,
                                      {{"GONE", "PRICE", "DELETED()", 'N', 12, false, false},
                                       {"LIVE", "NAME", ".NOT. DELETED()", 'C', 6, false, false}});
    const std::string table = testsupport::readFileBytes(p);
    const std::string mdx = testsupport::readFileBytes(dir / "T.MDX");
    auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete);
    const db::Bytes first = t->readRecord(1);
    const db::Bytes second = t->readRecord(2);
    const std::vector<std::pair<std::uint32_t, db::BytesView>> both = {{1, first}, {2, second}};
    testsupport::expectThrowsWith([&] { t->markDeletedAll(both); },
                                  "索引 T.MDX のタグ GONE の式 \"PRICE\" の値を求められません");
    EXPECT_EQ(testsupport::readFileBytes(p), table);
    EXPECT_EQ(testsupport::readFileBytes(dir / "T.MDX"), mdx);
    EXPECT_FALSE(std::filesystem::exists(dir / "T.MDX.UNDO"));
    EXPECT_TRUE(t->markDeleted(1));
    t.reset();
    expectIndexMatchesTable(p);
}

// A delete checks the room its index's share takes before its first write: the undo log
// naming the records, the log replacing it with the pages the key changes touch (both on
// the disk until the rename), and the blocks keys given back add. A volume short of that
// is refused with nothing written, and the figure asked for, the same a batch checks
// beforehand (deleteSpaceBound), covers what the delete then writes.
TEST(DeletedKeys, ADeleteRefusesAVolumeWithoutRoomForItsIndexsShareBeforeItsFirstWrite) {
    constexpr int kRecords = 400;
    const struct {
        const char* what;
        std::function<bool(int)> pick;
    } cases[] = {
        {"one record", [](int r) { return r == 77; }},
        {"every third record", [](int r) { return r % 3 == 0; }},
        {"every record", [](int) { return true; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t marked = 0;
        for (int r = 1; r <= kRecords; ++r) marked += c.pick(r) ? 1 : 0;
        // What the delete takes on the volume: every log it writes and the index's growth.
        std::uint64_t written = 0;
        {
            testsupport::TempDir dir;
            registerOf(dir, kRecords);
            const std::uint64_t start = std::filesystem::file_size(dir / "T.MDX");
            testsupport::CreatedFileSizes sizes;
            markWhere(dir, kRecords, c.pick);
            written = sizes.total("T.MDX.UNDO") + std::filesystem::file_size(dir / "T.MDX") - start;
        }
        testsupport::TempDir dir;
        const auto table = registerOf(dir, kRecords);
        const std::uint64_t bound = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly)
                                        ->deleteSpaceBound(marked);
        const std::string before =
            testsupport::readFileBytes(table) + testsupport::readFileBytes(dir / "T.MDX");
        testsupport::CrashFileSystem fs;
        fs.setFreeSpace(0);
        const std::string message =
            testsupport::messageOf<db::DbError>([&] { markWhere(dir, kRecords, c.pick); });
        EXPECT_NE(
            message.find("表 T.DBF のレコードを削除済みにするために索引 T.MDX の更新記録など"),
            std::string::npos)
            << message;
        EXPECT_NE(message.find("ディスクの空きが足りません (空き 0 バイト)"), std::string::npos)
            << message;
        std::smatch figure;
        ASSERT_TRUE(std::regex_search(message, figure, std::regex("などへ ([0-9]+) バイト")));
        const std::uint64_t asked = std::stoull(figure[1]);
        EXPECT_GE(asked, written);
        EXPECT_EQ(asked, bound);
        fs.setFreeSpace(asked - 1);
        testsupport::expectThrowsWith([&] { markWhere(dir, kRecords, c.pick); },
                                      "ディスクの空きが足りません");
        EXPECT_EQ(fs.events(), 0u) << "something was written";
        EXPECT_TRUE(testsupport::readFileBytes(table) + testsupport::readFileBytes(dir / "T.MDX") ==
                    before)
            << "a file changed";
        fs.setFreeSpace(asked);
        markWhere(dir, kRecords, c.pick);
        expectIndexMatchesTable(table);
    }
    // Without a tag on DELETED() the index is not written: nothing to make room for.
    testsupport::TempDir dir;
    const auto table = registerOf(dir, 60);
    testsupport::writeProductionIndex(table, {kTags[0]});
    EXPECT_EQ(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly)->deleteSpaceBound(60),
              0u);
    testsupport::CrashFileSystem fs;
    fs.setFreeSpace(0);
    markWhere(dir, 60, [](int) { return true; });
    expectIndexMatchesTable(table);
}

}  // namespace
