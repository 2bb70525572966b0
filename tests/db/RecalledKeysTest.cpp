// Recalling deleted records (clearing their delete flags) in a table whose production index
// has tags with a FOR condition on DELETED(): the recalled records get back their keys in
// FOR .NOT. DELETED() tags and leave FOR DELETED() tags, so that a delete followed by a
// recall leaves every tag holding exactly the keys it held before. Perl's XBase reads each
// tag as the engine does, and a power failure at any write of a recall leaves what the
// next update completes.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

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

using flagkeys::nameOf;

// Every tag's entries, as Perl's XBase lists them.
std::map<std::string, std::string> perlTags(const std::filesystem::path& mdx) {
    return testsupport::perlMdxByTag(mdx);
}

// The records of a table of n that pick accepts, each with the hash of its bytes now.
std::vector<DbfTable::Expected> expectedWhere(DbfTable& t, int n,
                                              const std::function<bool(int r)>& pick) {
    std::vector<DbfTable::Expected> records;
    for (int r = 1; r <= n; ++r)
        if (pick(r))
            records.push_back({static_cast<std::uint32_t>(r),
                               DbfTable::contentHash(t.readRecord(static_cast<std::uint32_t>(r)))});
    return records;
}

void markWhere(const testsupport::TempDir& dir, int n, const std::function<bool(int r)>& pick) {
    auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete);
    t->markDeletedAll(expectedWhere(*t, n, pick));
}

std::vector<DbfTable::MarkOutcome> recallWhere(const testsupport::TempDir& dir, int n,
                                               const std::function<bool(int r)>& pick) {
    auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete);
    return t->recallAll(expectedWhere(*t, n, pick));
}

// A delete and then the recall of the same records gives back every tag's keys, read by
// Perl's XBase as before the delete, in trees of one to three levels; a recall of some of
// them keeps the index matching the table on the way.
TEST(RecalledKeys, ARecallAfterADeleteGivesBackEveryTagsKeys) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    for (const int n : {6, 60, 400}) {
        SCOPED_TRACE(std::to_string(n) + " records");
        testsupport::TempDir dir;
        const auto table = flagkeys::registerOf(dir, n);
        const std::string tableBefore = testsupport::readFileBytes(table);
        const auto before = perlTags(dir / "T.MDX");
        const auto some = [n](int r) { return r % 3 == 0 || nameOf(r, n) < n / 4; };
        markWhere(dir, n, some);
        ASSERT_NE(perlTags(dir / "T.MDX"), before);
        // Half of them first, then the rest (records live already are left alone).
        recallWhere(dir, n, [&](int r) { return some(r) && r % 2 == 0; });
        expectIndexMatchesTable(table);
        recallWhere(dir, n, [](int) { return true; });
        expectIndexMatchesTable(table);
        EXPECT_EQ(perlTags(dir / "T.MDX"), before);
        // The records' bytes are as before; the header's date of last update is not
        // written by a recall.
        EXPECT_EQ(testsupport::readFileBytes(table), tableBefore);
    }
}

// Only a deleted record holding the expected bytes is recalled; the outcome says which.
TEST(RecalledKeys, OnlyDeletedRecordsWithTheExpectedBytesAreRecalled) {
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        testsupport::TempDir dir;
        const auto table = flagkeys::registerOf(dir, 6);
        if (!indexed) std::filesystem::remove(dir / "T.MDX");
        markWhere(dir, 6, [](int r) { return r <= 3; });
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete);
        const std::vector<DbfTable::Expected> asked = {
            {1, DbfTable::contentHash(t->readRecord(1))},
            {2, DbfTable::contentHash(t->readRecord(1))},  // other bytes than record 2's
            {4, DbfTable::contentHash(t->readRecord(4))},  // live
        };
        using Outcome = DbfTable::MarkOutcome;
        EXPECT_EQ(t->recallAll(asked),
                  (std::vector<Outcome>{Outcome::Marked, Outcome::Unchanged, Outcome::Unchanged}));
        EXPECT_FALSE(DbfTable::isDeleted(t->readRecord(1)));
        EXPECT_TRUE(DbfTable::isDeleted(t->readRecord(2)));
        EXPECT_TRUE(DbfTable::isDeleted(t->readRecord(3)));
        t.reset();
        if (indexed) expectIndexMatchesTable(table);
    }
}

// A power failure at any write or sync of a recall, whatever the disk kept of the writes
// not synced: the next update completes the index from the undo log.
TEST(RecalledKeys, ARecallInterruptedAnywhereIsCompletedByTheNextUpdate) {
    constexpr int kRecords = 60;
    const auto deleted = [](int r) { return r % 2 == 0 || (r > 20 && r < 40); };
    const auto recalled = [](int r) { return r % 4 == 0 || r > 30; };
    std::uint64_t events = 0;
    {
        testsupport::TempDir dir;
        flagkeys::registerOf(dir, kRecords);
        markWhere(dir, kRecords, deleted);
        events = testsupport::eventsOf([&] { recallWhere(dir, kRecords, recalled); });
    }
    ASSERT_GT(events, 6u);
    testsupport::forEachPowerFailure(events, 2, [&](testsupport::PowerFailureTrial& trial) {
        testsupport::TempDir dir;
        const auto table = flagkeys::registerOf(dir, kRecords);
        markWhere(dir, kRecords, deleted);
        trial.interrupt([&] { recallWhere(dir, kRecords, recalled); });
        // The next update: a recall of one more record, a delete, or an append.
        switch (trial.point().event % 3) {
            case 0:
                recallWhere(dir, kRecords, [](int r) { return r == 2; });
                break;
            case 1:
                DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete)->markDeleted(1);
                break;
            default:
                DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
                    ->append({db::Text{"N99999"}, db::Text{"K9"}});
        }
        expectIndexMatchesTable(table);
    });
}

// A key a record would get back once recalled that cannot be made (a number field holding
// no number, under FOR .NOT. DELETED()) refuses the recall before anything is written; a
// unique tag on DELETED() refuses it as it refuses a delete.
TEST(RecalledKeys, ARecallTheIndexCannotKeepIsRefusedWithNothingWritten) {
    const std::vector<std::pair<MdxTagDef, std::string>> cases = {
        {{"BACK", "PRICE", ".NOT. DELETED()", 'N', 12, false, false},
         "索引 T.MDX のタグ BACK の式 \"PRICE\" の値を求められません"},
        {{"ONCE", "NAME", ".NOT. DELETED()", 'C', 6, true, false},
         "索引 T.MDX のタグ ONCE は一意のタグで条件"},
    };
    for (const auto& [tag, message] : cases) {
        SCOPED_TRACE(tag.name);
        testsupport::TempDir dir;
        const auto p = testsupport::DbfBuilder(0x03, {{"NAME", 'C', 6}, {"PRICE", 'N', 6}})
                           .record({"A1", "    12"})
                           .record({"A2", "  1x 2"})
                           .write(dir / "T.DBF");
        // Deleted before the index is made, so that the delete needs no key.
        {
            auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete);
            t->markDeletedAll(
                std::vector<DbfTable::Expected>{{1, DbfTable::contentHash(t->readRecord(1))},
                                                {2, DbfTable::contentHash(t->readRecord(2))}});
        }
        testsupport::writeProductionIndex(p, {tag});
        const std::string tableBytes = testsupport::readFileBytes(p);
        const std::string mdx = testsupport::readFileBytes(dir / "T.MDX");
        testsupport::expectThrowsWith([&] { recallWhere(dir, 2, [](int) { return true; }); },
                                      message);
        EXPECT_EQ(testsupport::readFileBytes(p), tableBytes);
        EXPECT_EQ(testsupport::readFileBytes(dir / "T.MDX"), mdx);
        EXPECT_FALSE(std::filesystem::exists(dir / "T.MDX.UNDO"));
    }
}

}  // namespace
