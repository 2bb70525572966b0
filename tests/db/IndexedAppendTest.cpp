// Appending to a table with a production index: every tag gets the new records' keys
// where the other programs look for them (Perl's XBase reads them in their places), a
// tag the engine cannot keep refuses the append with every file untouched, an append
// interrupted at any write is completed by the next one from the undo log, and two
// processes appending at once leave one consistent index.

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ByteRangeLock.h"
#include "ChildProcess.h"
#include "CrashFileSystem.h"
#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "ForwardingFile.h"
#include "IndexFixture.h"
#include "MdxIndex.h"
#include "OracleSkip.h"
#include "PerlMdx.h"
#include "ScopedFileSystem.h"

using db::DbfTable;
using db::MdxTagDef;
using testsupport::CrashFileSystem;
using testsupport::expectIndexMatchesTable;
using testsupport::expectThrowsWith;

namespace {

const std::vector<testsupport::FieldDescriptor> kColumns = {
    {"ID", 'C', 6}, {"TITLE", 'C', 10}, {"PRICE", 'N', 8}, {"BORN", 'D'}, {"NOTE", 'M'}};

// The tags a host register might carry: plain fields of each key type, an expression,
// FOR conditions, a descending and a unique tag.
const std::vector<MdxTagDef> kTags = {
    {"ID", "ID", "", 'C', 6, false, false},
    {"UTITLE", "UPPER(TITLE)", "", 'C', 10, false, false},
    {"PRICE", "PRICE", "", 'N', 12, false, false},
    {"BORN", "BORN", "", 'D', 8, false, true},
    {"LIVE", "ID", ".NOT. DELETED()", 'C', 6, false, false},
    {"CHEAP", "LEFT(TITLE,3)+DTOS(BORN)", "PRICE < 500", 'C', 11, false, false},
    {"FIRST", "TITLE", "", 'C', 10, true, false},
};

// A table of three records (the second deleted) with its index holding their keys.
std::filesystem::path indexedTable(const testsupport::TempDir& dir) {
    const auto p = testsupport::DbfBuilder(0x8B, kColumns)
                       .record({"A00001", "momo", "  120", "20010203", "memo one"})
                       .record({"A00002", "kiwi", " 9000", "19991231", ""}, true)
                       .record({"B00003", "\x83\x61pple", "    7", "20201010", ""})
                       .write(dir / "T.DBF");
    testsupport::writeProductionIndex(p, kTags);
    return p;
}

// Row i of a batch: IDs, titles and prices spread over the key order, so new keys land
// in front of, among and after the old ones.
std::vector<db::Value> row(int i) {
    const std::string n = std::to_string(100000 + (i * 7919) % 90000);
    return {db::Text{std::string(1, static_cast<char>('A' + i % 3)) + n.substr(1)},
            db::Text{(i % 2 ? "Title" : "title") + std::to_string(i % 97)},
            std::int64_t{(i * 37) % 1000}, db::Date{1990 + i % 30, 1 + i % 12, 1 + i % 28},
            i % 5 == 0 ? db::Value(db::Text{"note " + std::to_string(i)}) : db::Value()};
}

std::vector<std::vector<db::Value>> rows(int from, int count) {
    std::vector<std::vector<db::Value>> out;
    for (int i = from; i < from + count; ++i) out.push_back(row(i));
    return out;
}

// Appends a row to the indexed table in dir with the power failing at the first write or
// sync after which its undo log is there (every write kept): an update interrupted.
void interruptAfterTheUndoLog(const testsupport::TempDir& dir) {
    for (std::uint64_t n = 1; !std::filesystem::exists(dir / "T.MDX.UNDO"); ++n) {
        ASSERT_LT(n, 100u) << "no undo log was ever written";
        CrashFileSystem fs;
        fs.crashAt(n);
        EXPECT_THROW(
            DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)->append(row(1)),
            CrashFileSystem::PowerFailure);
        fs.settle(CrashFileSystem::Outcome::AllKept);
    }
}

std::string filesOf(const testsupport::TempDir& dir) {
    std::string all;
    for (const char* name : {"T.DBF", "T.DBT", "T.MDX"})
        all += testsupport::readFileBytes(dir / name);
    return all;
}

// "" when Perl's XBase reads every tag of the index as the engine does (the same entries
// in the same order), else the first tag where they part.
std::string perlDisagreement(const std::filesystem::path& mdx) {
    std::map<std::string, std::string> perl;
    {
        const std::string text = testsupport::perlMdxListing(mdx);
        std::string* current = nullptr;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find('\n', at);
            const std::string line = text.substr(at, end - at);
            at = end + 1;
            if (line.rfind("TAG ", 0) == 0)
                current = &perl[line.substr(4)];
            else if (current != nullptr)
                *current += line + "\n";
        }
    }
    db::MdxIndex index = db::MdxIndex::open(mdx);
    if (perl.size() != index.tags().size())
        return "Perl reads " + std::to_string(perl.size()) + " tags";
    for (const auto& tag : index.tags()) {
        std::string ours;
        for (const auto& e : index.entries(tag))
            ours += std::to_string(e.record) + "\t" + testsupport::hexBytes(e.key) + "\n";
        if (perl[tag.name] != ours) return "tag " + tag.name + " differs";
    }
    return "";
}

}  // namespace

TEST(IndexedAppend, EveryTagGetsTheNewKeysWherePerlReadsThem) {
    testsupport::TempDir dir;
    const auto table = indexedTable(dir);
    {
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
        t->append(row(0));
        // Enough rows at once for the ID tags to grow three levels deep.
        t->appendRows(rows(1, 9000));
    }
    expectIndexMatchesTable(table);

    SKIP_WITHOUT_ORACLE("Perl's XBase");
    EXPECT_EQ(perlDisagreement(dir / "T.MDX"), "");
}

// The tables another program indexed: appended copies of their records get their keys.
TEST(IndexedAppend, SampleTablesIndexedByOtherProgramsTakeNewKeys) {
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    const struct {
        const char* folder;
        const char* table;
        std::vector<const char*> others;  // the index and memo files beside it
    } cases[] = {
        {"jdbfdriver/index", "TEST.DBF", {"TEST.MDX"}},
        {"tDBF", "TDBF_DEMO.DBF", {"tdbf_demo.mdx", "TDBF_DEMO.dbt"}},
        {"tDBF", "disco.DBF", {"disco.mdx"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        testsupport::TempDir dir;
        for (const char* name : c.others)
            std::filesystem::copy_file(*root / c.folder / name, dir / name);
        std::filesystem::copy_file(*root / c.folder / c.table, dir / c.table);
        {
            auto t = DbfTable::open(dir.path(), c.table, DbfTable::Access::ReadWrite);
            ASSERT_TRUE(t->info().productionIndexFlag);
            // Copies of the first records, decoded and appended again, twice over.
            const std::uint32_t count = std::min<std::uint32_t>(t->recordCount(), 40);
            std::vector<std::vector<db::Value>> copies;
            for (int round = 0; round < 2; ++round)
                for (std::uint32_t r = 1; r <= count; ++r) {
                    const db::Bytes record = t->readRecord(r);
                    std::vector<db::Value> values;
                    for (std::size_t f = 0; f < t->fields().size(); ++f)
                        values.push_back(t->fields()[f].isMemoType() ? db::Value()
                                                                     : t->decode(f, record));
                    copies.push_back(std::move(values));
                }
            t->appendRows(copies);
        }
        expectIndexMatchesTable(dir / c.table);
#ifndef _WIN32
        EXPECT_EQ(perlDisagreement(dir / c.others[0]), "");
#endif
    }
}

TEST(IndexedAppend, ATagTheEngineCannotKeepRefusesWithEveryFileUntouched) {
    const struct {
        MdxTagDef tag;
        std::vector<db::Value> row;
        const char* message;
    } cases[] = {
        {{"ODD", "SOUNDEX(TITLE)", "", 'C', 4, false, false},
         row(1),
         "タグ ODD の式 \"SOUNDEX(TITLE)\" は扱えません"},
        {{"ODDFOR", "ID", "VAL(TITLE) > 3", 'C', 6, false, false},
         row(1),
         "タグ ODDFOR の FOR 条件の式"},
        {{"WIDE", "ID", "", 'C', 8, false, false}, row(1), "タグ WIDE"},
        {{"BORN", "BORN", "", 'D', 8, false, false},
         {db::Text{"C00009"}, db::Text{"x"}, std::int64_t{1}, db::Value(), db::Value()},
         "タグ BORN"},
    };
    const auto expectRefusal = [](const std::vector<MdxTagDef>& others,
                                  const std::vector<std::vector<db::Value>>& appended,
                                  const char* message) {
        testsupport::TempDir dir;
        const auto p = testsupport::DbfBuilder(0x8B, kColumns)
                           .record({"A00001", "momo", "  120", "20010203", "memo one"})
                           .write(dir / "T.DBF");
        std::vector<MdxTagDef> tags = {kTags[0]};
        tags.insert(tags.end(), others.begin(), others.end());
        // The index is written with the good tag only, then the others added by hand: the
        // fixture itself would refuse to key them.
        testsupport::writeProductionIndex(p, {kTags[0]});
        db::MdxIndex::create(dir / "T.MDX", "T", 0x13, tags);
        {
            db::MdxIndex index = db::MdxIndex::openForUpdate(dir / "T.MDX");
            index.apply(index.planInsert({{"ID", {{"A00001", 1}}}}));
        }
        const std::string before = filesOf(dir);
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
        expectThrowsWith([&] { t->appendRows(appended); }, message);
        EXPECT_TRUE(filesOf(dir) == before) << "a file changed";
        EXPECT_FALSE(std::filesystem::exists(dir / "T.MDX.UNDO"));
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag.name);
        expectRefusal({c.tag}, {c.row}, c.message);
    }
    // Enough rows for the tags to be keyed on two threads: the refusal reported is still
    // the first refusing tag's, whichever thread met it.
    std::vector<std::vector<db::Value>> many = rows(0, 600);
    many[450][3] = db::Value();
    for (int attempt = 0; attempt < 5; ++attempt)
        expectRefusal({{"BORNA", "BORN", "", 'D', 8, false, false},
                       {"BORNB", "BORN", "", 'D', 8, false, false}},
                      many, "タグ BORNA");
}

// A power failure at any write or sync of an indexed append, whatever the disk kept of
// the writes not yet synced: the next append completes the index from the undo log, and
// the index then holds exactly the keys of the records the table counts.
TEST(IndexedAppend, AnAppendInterruptedAnywhereIsCompletedByTheNext) {
    std::uint64_t events = 0;
    {
        testsupport::TempDir dir;
        indexedTable(dir);
        CrashFileSystem fs;
        DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)->appendRows(rows(0, 300));
        events = fs.events();
    }
    ASSERT_GT(events, 8u);
    const CrashFileSystem::Outcome outcomes[] = {CrashFileSystem::Outcome::AllLost,
                                                 CrashFileSystem::Outcome::AllKept,
                                                 CrashFileSystem::Outcome::Torn};
    for (std::uint64_t n = 1; n <= events; ++n) {
        for (const auto outcome : outcomes) {
            for (std::uint64_t seed = 0;
                 seed < (outcome == CrashFileSystem::Outcome::Torn ? 3u : 1u); ++seed) {
                SCOPED_TRACE("power fails at event " + std::to_string(n) + ", outcome " +
                             std::to_string(static_cast<int>(outcome)) + ", seed " +
                             std::to_string(seed));
                testsupport::TempDir dir;
                const auto table = indexedTable(dir);
                CrashFileSystem fs;
                fs.crashAt(n);
                EXPECT_THROW(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
                                 ->appendRows(rows(0, 300)),
                             CrashFileSystem::PowerFailure);
                fs.settle(outcome, seed * 1000 + n);
                auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
                const std::uint32_t counted = t->recordCount();
                EXPECT_TRUE(counted == 3 || counted == 303) << counted;
                t->appendRows(rows(300, 5));
                t.reset();
                expectIndexMatchesTable(table);
            }
        }
    }
}

// The append that completes an interrupted update may be interrupted too, anywhere.
TEST(IndexedAppend, ARecoveryInterruptedAnywhereIsCompletedByTheNext) {
    std::uint64_t events = 0;
    {
        testsupport::TempDir dir;
        indexedTable(dir);
        CrashFileSystem fs;
        DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)->appendRows(rows(0, 300));
        events = fs.events();
    }
    // First failures late in the append, where an undo log is left: the index pages half
    // written, or the count written but the log not yet removed.
    std::vector<std::uint64_t> firsts;
    for (std::uint64_t n = events / 2; n < events; ++n) {
        testsupport::TempDir dir;
        indexedTable(dir);
        CrashFileSystem fs;
        fs.crashAt(n);
        EXPECT_THROW(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
                         ->appendRows(rows(0, 300)),
                     CrashFileSystem::PowerFailure);
        fs.settle(CrashFileSystem::Outcome::AllLost);
        if (std::filesystem::exists(dir / "T.MDX.UNDO")) firsts.push_back(n);
    }
    ASSERT_FALSE(firsts.empty());
    for (const std::uint64_t first : {firsts.front(), firsts[firsts.size() / 2], firsts.back()}) {
        for (std::uint64_t second = 1;; ++second) {
            SCOPED_TRACE("first at " + std::to_string(first) + ", second at " +
                         std::to_string(second));
            testsupport::TempDir dir;
            const auto table = indexedTable(dir);
            CrashFileSystem fs;
            fs.crashAt(first);
            EXPECT_THROW(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
                             ->appendRows(rows(0, 300)),
                         CrashFileSystem::PowerFailure);
            fs.settle(CrashFileSystem::Outcome::AllLost);
            fs.crashAt(second);
            bool crashed = false;
            try {
                DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
                    ->appendRows(rows(300, 4));
            } catch (const CrashFileSystem::PowerFailure&) {
                crashed = true;
            }
            if (!crashed) break;  // the second append had fewer events than this
            fs.settle(CrashFileSystem::Outcome::Torn, second * 7 + first);
            DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
                ->appendRows(rows(400, 2));
            expectIndexMatchesTable(table);
        }
    }
}

// An undo log whose pages another program changed since is not written back over them.
TEST(IndexedAppend, AnIndexChangedSinceTheInterruptionIsNotRolledBack) {
    testsupport::TempDir dir;
    indexedTable(dir);
    interruptAfterTheUndoLog(dir);
    ASSERT_TRUE(std::filesystem::exists(dir / "T.MDX.UNDO"));
    // Another program rewrites the file header's update date and page count.
    std::string mdx = testsupport::readFileBytes(dir / "T.MDX");
    mdx[44] = static_cast<char>(mdx[44] + 1);
    mdx[32] = static_cast<char>(mdx[32] + 2);
    testsupport::writeFileBytes(dir / "T.MDX", mdx);
    const std::string before = filesOf(dir);
    // Opening the table for appends is where an interrupted update is completed.
    expectThrowsWith([&] { DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite); },
                     "T.MDX.UNDO を削除してください");
    EXPECT_TRUE(filesOf(dir) == before) << "a file changed";
}

// Counts the opens of an index's undo log, and those made while no index lock of this
// process was held.
class UndoLogWatch : public db::FileSystem {
  public:
    UndoLogWatch() : real_(db::FileSystem::current()) {}
    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        if (path.extension() == ".UNDO") {
            ++opens;
            if (indexLocks_ == 0) ++opensUnlocked;
        }
        auto file = real_.open(path, mode);
        if (path.extension() != ".MDX") return file;
        return std::make_unique<Watched>(std::move(file), indexLocks_);
    }
    int opens = 0;
    int opensUnlocked = 0;

  private:
    class Watched : public testsupport::ForwardingFile {
      public:
        Watched(std::unique_ptr<db::File> file, int& locks)
            : ForwardingFile(std::move(file)), locks_(locks) {}
        bool tryLock(std::uint64_t o, std::uint64_t l) override {
            const bool held = inner().tryLock(o, l);
            if (held && o == db::ByteRangeLock::kHeaderLock) ++locks_;
            return held;
        }
        void unlock(std::uint64_t o, std::uint64_t l) override {
            inner().unlock(o, l);
            if (o == db::ByteRangeLock::kHeaderLock) --locks_;
        }

      private:
        int& locks_;
    };
    db::FileSystem& real_;
    int indexLocks_ = 0;
};

// An update in progress in another program has its undo log too, which that program
// removes when done: a table opened for appending reads the log only under the index
// lock (on Windows, a handle open on it would make the other program's removal fail).
TEST(IndexedAppend, TheUndoLogIsReadOnlyUnderTheIndexLock) {
    testsupport::TempDir dir;
    const auto table = indexedTable(dir);
    interruptAfterTheUndoLog(dir);
    ASSERT_TRUE(std::filesystem::exists(dir / "T.MDX.UNDO"));
    UndoLogWatch watch;
    {
        testsupport::ScopedFileSystem use(watch);
        DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)->append(row(200));
    }
    EXPECT_GT(watch.opens, 0) << "the interrupted update's log was never read";
    EXPECT_EQ(watch.opensUnlocked, 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "T.MDX.UNDO"));
    expectIndexMatchesTable(table);
}

TEST(IndexedAppend, TwoProcessesAppendingAtOnceLeaveOneConsistentIndex) {
    constexpr int kEach = 60;
    for (char who : {'a', 'b'}) {
        if (auto folder =
                testsupport::ChildProcess::argumentFor(std::string("mdx-append-") + who)) {
            int status = 0;
            try {
                const std::filesystem::path path(std::u8string(folder->begin(), folder->end()));
                auto t = DbfTable::open(path, "T.DBF", DbfTable::Access::ReadWrite);
                for (int i = 0; i < kEach; ++i) t->appendRows(rows((who - 'a') * 1000 + i * 3, 3));
            } catch (const std::exception& e) {
                std::cerr << "writer " << who << ": " << e.what() << '\n';  // shown by ctest
                status = 1;
            }
            testsupport::ChildProcess::exit(status);
        }
    }
    testsupport::TempDir dir;
    const auto table = indexedTable(dir);
    const std::u8string folder = dir.path().u8string();
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    for (char who : {'a', 'b'})
        children.push_back(std::make_unique<testsupport::ChildProcess>(
            std::string("mdx-append-") + who, std::string(folder.begin(), folder.end())));
    for (auto& child : children) EXPECT_EQ(child->wait(), 0);
    EXPECT_EQ(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly)->recordCount(),
              3u + 2 * kEach * 3);
    expectIndexMatchesTable(table);
}

// Marking deleted leaves every key in place, except that a tag whose FOR condition uses
// DELETED() would have to lose one: such a table is not opened for deletes.
TEST(IndexedAppend, DeletesKeepKeysAndAreRefusedWhereATagHidesDeletedRecords) {
    testsupport::TempDir dir;
    const auto p = testsupport::DbfBuilder(0x8B, kColumns)
                       .record({"A00001", "momo", "  120", "20010203", ""})
                       .write(dir / "T.DBF");
    testsupport::writeProductionIndex(p, {kTags[0]});
    const std::string mdx = testsupport::readFileBytes(dir / "T.MDX");
    EXPECT_TRUE(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete)->markDeleted(1));
    EXPECT_EQ(testsupport::readFileBytes(dir / "T.MDX"), mdx);
    expectIndexMatchesTable(p);

    testsupport::writeProductionIndex(p, kTags);
    const std::string table = testsupport::readFileBytes(p);
    expectThrowsWith([&] { DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete); },
                     "タグ LIVE は条件 (FOR .NOT. DELETED())");
    EXPECT_EQ(testsupport::readFileBytes(p), table);
}
