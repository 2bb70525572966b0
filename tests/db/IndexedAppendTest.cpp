// Appending to a table with a production index: every tag gets the new records' keys
// where the other programs look for them (Perl's XBase reads them in their places), a
// tag the engine cannot keep refuses the append with every file untouched, an append
// interrupted at any write is completed by the next one from the undo log, and two
// processes appending at once leave one consistent index.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "ByteArena.h"
#include "ByteRangeLock.h"
#include "ChildProcess.h"
#include "CrashFileSystem.h"
#include "DbError.h"
#include "DbfAppendRun.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "ForwardingFile.h"
#include "IndexFixture.h"
#include "MdxIndex.h"
#include "MdxUndoLog.h"
#include "OracleSkip.h"
#include "PerlMdx.h"
#include "PowerFailureTrial.h"
#include "RunOverlap.h"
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
    auto p = testsupport::DbfBuilder(0x8B, kColumns)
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

std::uint32_t countOf(const testsupport::TempDir& dir) {
    return DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly)->recordCount();
}

// Appends row(1) to a fresh indexed table in dir with the power failing at the first
// write or sync after which reached() holds, the disk keeping what outcome says: an
// update interrupted there.
void interruptWhere(const testsupport::TempDir& dir, CrashFileSystem::Outcome outcome,
                    const std::function<bool()>& reached) {
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 100u) << "the append never got there";
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            std::filesystem::remove(entry.path());
        indexedTable(dir);
        testsupport::powerFailsAt({n, outcome, n}, [&] {
            DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)->append(row(1));
        });
        if (reached()) return;
    }
}

// Interrupted once its undo log is there, before anything else is written.
void interruptAfterTheUndoLog(const testsupport::TempDir& dir) {
    interruptWhere(dir, CrashFileSystem::Outcome::AllKept,
                   [&] { return std::filesystem::exists(dir / "T.MDX.UNDO"); });
}

// Interrupted once the table counts the new record, before the undo log is removed.
void interruptAfterTheCount(const testsupport::TempDir& dir) {
    interruptWhere(dir, CrashFileSystem::Outcome::AllKept, [&] {
        return std::filesystem::exists(dir / "T.MDX.UNDO") && countOf(dir) == 4;
    });
}

// Interrupted with the index holding the new record's keys while the table's count does
// not hold it yet.
void interruptBeforeTheCount(const testsupport::TempDir& dir) {
    interruptWhere(dir, CrashFileSystem::Outcome::AllLost, [&] {
        db::MdxIndex index = db::MdxIndex::open(dir / "T.MDX");
        const auto entries = index.entries(index.tags()[0]);
        return std::filesystem::exists(dir / "T.MDX.UNDO") && countOf(dir) == 3 &&
               std::any_of(entries.begin(), entries.end(),
                           [](const auto& e) { return e.record == 4; });
    });
}

// Another program appends a copy of record 3 under the ID id to the table in dir, without
// giving it keys: the table then counts a record neither the index nor its log knows.
void appendWithoutKeys(const testsupport::TempDir& dir, const std::string& id) {
    std::string table = testsupport::readFileBytes(dir / "T.DBF");
    const auto le = [&](std::size_t at, int bytes) {
        std::size_t v = 0;
        for (int i = bytes - 1; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(table[at + static_cast<std::size_t>(i)]);
        return v;
    };
    const std::size_t count = le(4, 4), header = le(8, 2), length = le(10, 2);
    std::string record = table.substr(header + 2 * length, length);
    record.replace(1, id.size(), id);
    table.resize(header + count * length);
    table += record + "\x1A";
    table[4] = static_cast<char>(count + 1);
    testsupport::writeFileBytes(dir / "T.DBF", table);
}

// The register folder made read-only: its files open as before, but nothing can be
// created, renamed or removed in it.
class ReadOnlyFolder : public db::FileSystem {
  public:
    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        return system().open(path, mode);
    }
    std::unique_ptr<db::File> create(const std::filesystem::path& path) override {
        throw db::DbError("ファイル " + path.filename().string() +
                          " を作成できません: アクセスが拒否されました");
    }
    void replace(const std::filesystem::path& from, const std::filesystem::path&) override {
        throw db::DbError("ファイル " + from.filename().string() +
                          " の名前を変えられません: アクセスが拒否されました");
    }
    void remove(const std::filesystem::path& path) override {
        throw db::DbError("ファイル " + path.filename().string() +
                          " を削除できません: アクセスが拒否されました");
    }
};

// The system's file system, noting the largest size any file created through it reached
// (the undo log, written beside the index and renamed into place).
class CreatedSizes : public db::FileSystem {
  public:
    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        return system().open(path, mode);
    }
    std::unique_ptr<db::File> create(const std::filesystem::path& path) override {
        return std::make_unique<Sized>(system().create(path), largest);
    }
    std::uint64_t largest = 0;

  private:
    class Sized : public testsupport::ForwardingFile {
      public:
        Sized(std::unique_ptr<db::File> file, std::uint64_t& largest)
            : ForwardingFile(std::move(file)), largest_(largest) {}
        void writeAt(std::uint64_t o, db::BytesView d) override {
            ForwardingFile::writeAt(o, d);
            largest_ = std::max<std::uint64_t>(largest_, o + d.size());
        }

      private:
        std::uint64_t& largest_;
    };
};

std::string filesOf(const testsupport::TempDir& dir) {
    std::string all;
    for (const char* name : {"T.DBF", "T.DBT", "T.MDX"})
        all += testsupport::readFileBytes(dir / name);
    return all;
}

// "" when Perl's XBase reads every tag of the index as the engine does (the same entries
// in the same order), else the first tag where they part.
std::string perlDisagreement(const std::filesystem::path& mdx) {
    std::map<std::string, std::string> perl = testsupport::perlMdxByTag(mdx);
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

// Appends rows(0, parts * perPart) to the table in dir as one run of parts (DbfAppendRun),
// each part encoded and appended alone; inBackground, each part is written while the next
// is encoded (two buffers taking turns: the run waits for a part before the next).
void appendInParts(const testsupport::TempDir& dir, int parts, int perPart, bool inBackground) {
    auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
    db::DbfAppendRun run(*t);
    std::vector<db::EncodedRecord> encoded[2];
    db::ByteArena arenas[2];
    for (int p = 0; p < parts; ++p) {
        const int b = p % 2;
        encoded[b].clear();
        arenas[b].rewind();
        for (const auto& values : rows(p * perPart, perPart))
            encoded[b].push_back(t->encodeRecord(values, arenas[b]));
        run.append(encoded[b], {}, 0, inBackground);
    }
    run.finish();
}

// Every tag's entries, tag by tag, as the engine reads them.
std::string entriesOf(const std::filesystem::path& mdx) {
    db::MdxIndex index = db::MdxIndex::open(mdx);
    std::string all;
    for (const auto& tag : index.tags()) {
        all += tag.name + "\n";
        for (const auto& e : index.entries(tag))
            all += std::to_string(e.record) + "\t" + testsupport::hexBytes(e.key) + "\n";
    }
    return all;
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

// Tags on RECNO() key each record by its number: records appended one by one, in one
// append, in a run of parts, and records marked deleted. The expected entries are written
// out from the record numbers alone (STR(RECNO(),7) is the number right-aligned in 7
// bytes), and Perl's XBase reads the same entries.
TEST(IndexedAppend, TagsOnRecnoKeyEveryRecordByItsNumber) {
    const std::vector<MdxTagDef> tags = {
        {"ID", "ID", "", 'C', 6, false, false},
        {"RECNO", "STR(RECNO(),7)", "", 'C', 7, false, false},
        {"LATE", "ID", "RECNO() > 3", 'C', 6, false, false},
        {"LIVENO", "STR(RECNO(),7)", ".NOT. DELETED()", 'C', 7, false, true},
    };
    testsupport::TempDir dir;
    const auto table = indexedTable(dir);  // record 2 deleted
    testsupport::writeProductionIndex(table, tags);
    {
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
        t->append(row(0));
        t->appendRows(rows(1, 2000));
    }
    appendInParts(dir, 2, 700, false);
    const std::vector<std::uint32_t> marked = {5, 1500, 3404};
    {
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete);
        for (const std::uint32_t r : marked) EXPECT_TRUE(t->markDeleted(r));
    }
    const std::uint32_t count = countOf(dir);
    ASSERT_EQ(count, 3u + 1 + 2000 + 1400);

    const auto number = [](std::uint32_t r) {
        const std::string digits = std::to_string(r);
        return std::string(7 - digits.size(), ' ') + digits;
    };
    const auto line = [](std::uint32_t r, const std::string& key) {
        return std::to_string(r) + "\t" + testsupport::hexBytes(key) + "\n";
    };
    std::string recnoTag;
    std::string liveTag;
    for (std::uint32_t r = 1; r <= count; ++r) recnoTag += line(r, number(r));
    for (std::uint32_t r = count; r >= 1; --r) {
        const bool deleted = r == 2 || std::find(marked.begin(), marked.end(), r) != marked.end();
        if (!deleted) liveTag += line(r, number(r));
    }
    db::MdxIndex index = db::MdxIndex::open(dir / "T.MDX");
    const auto listed = [&](const db::MdxTag& tag) {
        std::string out;
        for (const auto& e : index.entries(tag)) out += line(e.record, e.key);
        return out;
    };
    EXPECT_EQ(listed(index.tags()[1]), recnoTag);
    EXPECT_EQ(listed(index.tags()[3]), liveTag);
    // LATE holds the appended records only, each under its own ID.
    auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly);
    std::vector<std::uint32_t> late;
    for (const auto& e : index.entries(index.tags()[2])) {
        late.push_back(e.record);
        EXPECT_EQ(e.key, t->readRecord(e.record).substr(1, 6)) << "record " << e.record;
    }
    std::sort(late.begin(), late.end());
    ASSERT_EQ(late.size(), count - 3);
    EXPECT_EQ(late.front(), 4u);
    EXPECT_EQ(late.back(), count);
    EXPECT_EQ(index.check(), std::vector<std::string>{});

    SKIP_WITHOUT_ORACLE("Perl's XBase");
    std::map<std::string, std::string> perl = testsupport::perlMdxByTag(dir / "T.MDX");
    EXPECT_EQ(perl["RECNO"], recnoTag);
    EXPECT_EQ(perl["LIVENO"], liveTag);
    EXPECT_EQ(perlDisagreement(dir / "T.MDX"), "");
}

// A run of parts gives the index the keys of all of them at the end, tag by tag: the same
// entries as one append of the same rows, read by Perl where the engine reads them. The
// index lags the count between the parts, its undo log saying how far it is complete.
TEST(IndexedAppend, ARunOfPartsGivesEveryTagTheKeysOfAllItsParts) {
    testsupport::TempDir whole;
    indexedTable(whole);
    DbfTable::open(whole.path(), "T.DBF", DbfTable::Access::ReadWrite)->appendRows(rows(0, 9000));

    for (const bool inBackground : {false, true}) {
        SCOPED_TRACE(inBackground ? "parts written in the background" : "parts written in turn");
        testsupport::TempDir parts;
        const auto table = indexedTable(parts);
        appendInParts(parts, 3, 3000, inBackground);
        EXPECT_EQ(countOf(parts), 9003u);
        EXPECT_FALSE(std::filesystem::exists(parts / "T.MDX.UNDO"));
        expectIndexMatchesTable(table);
        EXPECT_EQ(entriesOf(parts / "T.MDX"), entriesOf(whole / "T.MDX"));
        for (const char* name : {"T.DBF", "T.DBT"})
            EXPECT_EQ(testsupport::readFileBytes(parts / name),
                      testsupport::readFileBytes(whole / name))
                << name;
    }

    SKIP_WITHOUT_ORACLE("Perl's XBase");
    EXPECT_EQ(perlDisagreement(whole / "T.MDX"), "");
}

// Stopped anywhere, between parts or inside the index's tag-by-tag update, a run leaves
// whole parts counted and an index the next append completes.
TEST(IndexedAppend, ARunOfPartsInterruptedAnywhereIsCompletedByTheNextAppend) {
    for (const bool inBackground : {false, true}) {
        SCOPED_TRACE(inBackground ? "parts written in the background" : "parts written in turn");
        std::uint64_t events = 0;
        {
            testsupport::TempDir dir;
            indexedTable(dir);
            events = testsupport::eventsOf([&] { appendInParts(dir, 3, 100, inBackground); });
        }
        testsupport::forEachPowerFailure(events, 1, [&](testsupport::PowerFailureTrial& trial) {
            testsupport::TempDir dir;
            const auto table = indexedTable(dir);
            trial.interrupt([&] { appendInParts(dir, 3, 100, inBackground); });
            auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
            const std::uint32_t counted = t->recordCount();
            EXPECT_TRUE(counted == 3 || counted == 103 || counted == 203 || counted == 303)
                << counted;
            t->appendRows(rows(300, 5));
            t.reset();
            expectIndexMatchesTable(table);
        });
    }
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
        {{"ODDFOR", "ID", "AT('a', TITLE) > 3", 'C', 6, false, false},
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
        events = testsupport::eventsOf([&] {
            DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
                ->appendRows(rows(0, 300));
        });
    }
    ASSERT_GT(events, 8u);
    testsupport::forEachPowerFailure(events, 3, [&](testsupport::PowerFailureTrial& trial) {
        testsupport::TempDir dir;
        const auto table = indexedTable(dir);
        trial.interrupt([&] {
            DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
                ->appendRows(rows(0, 300));
        });
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
        const std::uint32_t counted = t->recordCount();
        EXPECT_TRUE(counted == 3 || counted == 303) << counted;
        t->appendRows(rows(300, 5));
        t.reset();
        expectIndexMatchesTable(table);
    });
}

// The append that completes an interrupted update may be interrupted too, anywhere.
TEST(IndexedAppend, ARecoveryInterruptedAnywhereIsCompletedByTheNext) {
    const auto append = [](const testsupport::TempDir& dir, int from, int count) {
        DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)
            ->appendRows(rows(from, count));
    };
    std::uint64_t events = 0;
    {
        testsupport::TempDir dir;
        indexedTable(dir);
        events = testsupport::eventsOf([&] { append(dir, 0, 300); });
    }
    // First failures late in the append, where an undo log is left: the index pages half
    // written, or the count written but the log not yet removed.
    std::vector<std::uint64_t> firsts;
    for (std::uint64_t n = events / 2; n < events; ++n) {
        testsupport::TempDir dir;
        indexedTable(dir);
        testsupport::powerFailsAt({n, CrashFileSystem::Outcome::AllLost, n},
                                  [&] { append(dir, 0, 300); });
        if (std::filesystem::exists(dir / "T.MDX.UNDO")) firsts.push_back(n);
    }
    ASSERT_FALSE(firsts.empty());
    for (const std::uint64_t first : {firsts.front(), firsts[firsts.size() / 2], firsts.back()}) {
        SCOPED_TRACE("the first append interrupted at event " + std::to_string(first));
        const auto interrupted = [&](const testsupport::TempDir& dir) {
            indexedTable(dir);
            testsupport::powerFailsAt({first, CrashFileSystem::Outcome::AllLost, first},
                                      [&] { append(dir, 0, 300); });
        };
        std::uint64_t recovering = 0;
        {
            testsupport::TempDir dir;
            interrupted(dir);
            recovering = testsupport::eventsOf([&] { append(dir, 300, 4); });
        }
        testsupport::forEachPowerFailure(recovering, 1, [&](testsupport::PowerFailureTrial& trial) {
            testsupport::TempDir dir;
            interrupted(dir);
            trial.interrupt([&] { append(dir, 300, 4); });
            append(dir, 400, 2);
            expectIndexMatchesTable(dir / "T.DBF");
        });
    }
}

// The recovery of a recovery: an update interrupted after its count, a record counted
// since by another program, the recovery (whose pages differ from the interrupted
// update's) interrupted anywhere, and its own recovery interrupted anywhere. Until its
// writes are on the disk, an index page may hold what either update wrote, and its log
// must take both.
TEST(IndexedAppend, ARecoveryOfARecoveryInterruptedAnywhereIsCompletedByTheNext) {
    testsupport::TempDir origin;
    interruptAfterTheCount(origin);
    if (HasFatalFailure()) return;
    appendWithoutKeys(origin, "C00099");
    const auto interrupted = [&](const testsupport::TempDir& dir) {
        for (const auto& entry : std::filesystem::directory_iterator(origin.path()))
            std::filesystem::copy_file(entry.path(), dir / entry.path().filename().string());
    };
    const auto recover = [](const testsupport::TempDir& dir) {
        DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
    };
    // The next append completes whatever the interruptions left.
    const auto expectCompleted = [](const testsupport::TempDir& dir) {
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
        EXPECT_EQ(t->recordCount(), 5u);
        t->append(row(7));
        t.reset();
        expectIndexMatchesTable(dir / "T.DBF");
    };
    std::uint64_t recovering = 0;
    {
        testsupport::TempDir dir;
        interrupted(dir);
        recovering = testsupport::eventsOf([&] { recover(dir); });
    }
    bool logOfTwoUpdates = false;
    testsupport::forEachPowerFailure(recovering, 1, [&](testsupport::PowerFailureTrial& second) {
        {
            testsupport::TempDir dir;
            interrupted(dir);
            second.interrupt([&] { recover(dir); });
            const auto log = db::MdxUndoLog(dir / "T.MDX").read();
            if (log)
                for (std::size_t i = 1; i < log->pages.size(); ++i)
                    for (std::size_t j = 0; j < i; ++j)
                        logOfTwoUpdates |= log->pages[i].page == log->pages[j].page;
            expectCompleted(dir);
        }
        // The recovery of the recovery, interrupted too.
        const auto twiceInterrupted = [&](const testsupport::TempDir& dir) {
            interrupted(dir);
            testsupport::powerFailsAt(second.point(), [&] { recover(dir); });
        };
        std::uint64_t recoveringAgain = 0;
        {
            testsupport::TempDir dir;
            twiceInterrupted(dir);
            recoveringAgain = testsupport::eventsOf([&] { recover(dir); });
        }
        testsupport::forEachPowerFailure(recoveringAgain, 1,
                                         [&](testsupport::PowerFailureTrial& third) {
                                             testsupport::TempDir dir;
                                             twiceInterrupted(dir);
                                             third.interrupt([&] { recover(dir); });
                                             expectCompleted(dir);
                                         });
    });
    EXPECT_TRUE(logOfTwoUpdates) << "no recovery left a log naming both updates' pages";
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
                     "索引 T.MDX は中断された更新の後に他のプログラムで変更されています。"
                     "reindex T.DBF で索引を作り直してください (更新の記録 T.MDX.UNDO も削除"
                     "されます)");
    EXPECT_TRUE(filesOf(dir) == before) << "a file changed";
}

// A recovery that cannot write its own undo log (a folder it may not create files in)
// changes nothing: the index stays as the interruption left it, still recoverable through
// its log, and the first run that can write completes it.
TEST(IndexedAppend, ARecoveryThatCannotWriteItsLogLeavesEveryFileAsItFoundThem) {
    const struct {
        const char* what;
        void (*interrupt)(const testsupport::TempDir&);
        std::uint32_t counted;
    } cases[] = {
        {"interrupted before its count", interruptAfterTheUndoLog, 3},
        {"interrupted after its count", interruptAfterTheCount, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        c.interrupt(dir);
        if (HasFatalFailure()) return;
        const std::string before = filesOf(dir) + testsupport::readFileBytes(dir / "T.MDX.UNDO");
        {
            ReadOnlyFolder readOnly;
            testsupport::ScopedFileSystem use(readOnly);
            expectThrowsWith(
                [&] { DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite); },
                "T.MDX.UNDO.new を作成できません");
        }
        EXPECT_TRUE(filesOf(dir) + testsupport::readFileBytes(dir / "T.MDX.UNDO") == before)
            << "a file changed";
        EXPECT_FALSE(std::filesystem::exists(dir / "T.MDX.UNDO.new"));
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
        EXPECT_EQ(t->recordCount(), c.counted);
        t.reset();
        expectIndexMatchesTable(dir / "T.DBF");
    }
}

// An index out of step with its table is named, with the table and the tool that mends
// it, before anything is written: keys of records the table does not count with no undo
// log to explain them (removed by hand), keys past the count its log was written for, a
// table counting fewer records than its log.
TEST(IndexedAppend, AnIndexOutOfStepWithItsTableIsNamed) {
    const struct {
        const char* what;
        std::function<void(const testsupport::TempDir&)> leave;
        const char* message;
    } cases[] = {
        {"keys past the count, the log removed",
         [](const testsupport::TempDir& dir) {
             interruptBeforeTheCount(dir);
             std::filesystem::remove(dir / "T.MDX.UNDO");
         },
         "索引 T.MDX のタグ ID は表 T.DBF のレコード数 3 より後のレコード 4 のキーを持っています "
         "(中断された更新の記録 T.MDX.UNDO がありません)。reindex T.DBF "
         "で索引を作り直してください"},
        {"keys past the log's count",
         [](const testsupport::TempDir& dir) {
             indexedTable(dir);
             db::MdxUndoLog(dir / "T.MDX").write({2, {}, {}});
         },
         "索引 T.MDX のタグ ID は、中断された更新の記録 T.MDX.UNDO のレコード数 2 より後の"
         "レコード 3 のキーを持っています。reindex T.DBF で索引を作り直してください"},
        {"fewer records than the log's count",
         [](const testsupport::TempDir& dir) {
             interruptAfterTheUndoLog(dir);
             std::string table = testsupport::readFileBytes(dir / "T.DBF");
             table[4] = 2;
             testsupport::writeFileBytes(dir / "T.DBF", table);
         },
         "表 T.DBF のレコード数 2 が、索引 T.MDX の中断された更新の記録 T.MDX.UNDO のレコード数 "
         "3 より少なくなっています。reindex T.DBF で索引を作り直してください"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        c.leave(dir);
        if (HasFatalFailure()) return;
        const bool logged = std::filesystem::exists(dir / "T.MDX.UNDO");
        const std::string before =
            filesOf(dir) + (logged ? testsupport::readFileBytes(dir / "T.MDX.UNDO") : "");
        expectThrowsWith(
            [&] {
                DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)->append(row(1));
            },
            c.message);
        EXPECT_TRUE(filesOf(dir) + (logged ? testsupport::readFileBytes(dir / "T.MDX.UNDO") : "") ==
                    before)
            << "a file changed";
        EXPECT_EQ(std::filesystem::exists(dir / "T.MDX.UNDO"), logged);
    }
}

// The free space asked for covers everything the append writes (the caller's bytes, the
// records and memo values, the index's undo log and new blocks), and an append it does
// not fit is refused before its first byte, the caller's step not run.
TEST(IndexedAppend, TheSpaceCheckCountsEverythingTheAppendWrites) {
    const auto sizeOf = [](const testsupport::TempDir& dir) {
        std::uint64_t all = 0;
        for (const char* name : {"T.DBF", "T.DBT", "T.MDX"})
            all += std::filesystem::file_size(dir / name);
        return all;
    };
    // What the append of 300 rows takes on the disk, the undo log (removed at the end)
    // included.
    std::uint64_t written = 0;
    {
        testsupport::TempDir dir;
        indexedTable(dir);
        const std::uint64_t start = sizeOf(dir);
        CreatedSizes sizes;
        testsupport::ScopedFileSystem use(sizes);
        DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite)->appendRows(rows(0, 300));
        written = sizes.largest + sizeOf(dir) - start;
    }
    for (const std::uint64_t callers : {std::uint64_t{0}, std::uint64_t{5000}}) {
        SCOPED_TRACE("the caller writes " + std::to_string(callers) + " bytes");
        testsupport::TempDir dir;
        indexedTable(dir);
        const std::string before = filesOf(dir);
        CrashFileSystem fs;
        fs.setFreeSpace(written + callers - 1);
        db::ByteArena arena;
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
        std::vector<db::EncodedRecord> encoded;
        for (const auto& values : rows(0, 300)) encoded.push_back(t->encodeRecord(values, arena));
        bool ran = false;
        const std::string message = testsupport::messageOf<db::DbError>([&] {
            t->appendEncoded(
                encoded, [&](std::uint32_t) { ran = true; }, callers);
        });
        EXPECT_NE(message.find("ディスクの空きが足りません"), std::string::npos) << message;
        EXPECT_FALSE(ran) << "the caller's step ran";
        EXPECT_EQ(fs.events(), 0u) << "something was written";
        EXPECT_TRUE(filesOf(dir) == before) << "a file changed";
        // The figure asked for is what is written, give or take the table's end mark and
        // the rounding of the memo file's blocks.
        std::smatch figure;
        ASSERT_TRUE(std::regex_search(message, figure, std::regex("追加する ([0-9]+) バイト")));
        const std::uint64_t asked = std::stoull(figure[1]);
        EXPECT_GE(asked, written + callers);
        EXPECT_LE(asked, written + callers + 512);
        fs.setFreeSpace(asked);
        t->appendEncoded(
            encoded, [&](std::uint32_t) { ran = true; }, callers);
        EXPECT_TRUE(ran);
    }
}

// The bound a batch checks before its first append is never less than what the index
// takes: for trees of one leaf, for deeper ones, and for the worst a tree meets, keys
// each landing in another full leaf (leaves filled by keys appended in order).
TEST(IndexedAppend, TheIndexSpaceBoundCoversTheIndexsShare) {
    // Rows whose IDs are A<id>, id from first on in steps of step.
    const auto idRows = [](int first, int count, int step) {
        std::vector<std::vector<db::Value>> out = rows(first, count);
        for (int i = 0; i < count; ++i) {
            const std::string digits = std::to_string(100000 + first + i * step);
            out[static_cast<std::size_t>(i)][0] = db::Text{"A" + digits.substr(1)};
        }
        return out;
    };
    const struct {
        const char* what;
        std::vector<std::vector<db::Value>> already;  // appended before
        std::vector<std::vector<db::Value>> rows;
    } cases[] = {
        {"one row into leaves", {}, rows(0, 1)},
        {"300 rows into leaves", {}, rows(0, 300)},
        {"one row into trees", rows(20000, 9000), rows(0, 1)},
        {"2000 rows into trees", rows(20000, 9000), rows(0, 2000)},
        {"each into another full leaf", idRows(0, 9000, 10), idRows(5, 2000, 40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        indexedTable(dir);
        auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadWrite);
        if (!c.already.empty()) t->appendRows(c.already);
        const std::uint64_t bound = t->indexSpaceBound(c.rows.size());
        const std::uint64_t start = std::filesystem::file_size(dir / "T.MDX");
        CreatedSizes sizes;
        testsupport::ScopedFileSystem use(sizes);
        t->appendRows(c.rows);
        EXPECT_GE(bound, std::filesystem::file_size(dir / "T.MDX") - start + sizes.largest);
    }
    testsupport::TempDir dir;
    testsupport::DbfBuilder(0x8B, kColumns).write(dir / "T.DBF");
    EXPECT_EQ(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly)->indexSpaceBound(500),
              0u);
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
            const std::filesystem::path path(std::u8string(folder->begin(), folder->end()));
            // The writer that writes a record first is held there until the other has met
            // its lock and waits.
            testsupport::RunOverlap overlap(path, "T.DBF");
            int status = 0;
            try {
                auto t = DbfTable::open(path, "T.DBF", DbfTable::Access::ReadWrite);
                for (int i = 0; i < kEach; ++i) t->appendRows(rows((who - 'a') * 1000 + i * 3, 3));
            } catch (const std::exception& e) {
                std::cerr << "writer " << who << ": " << e.what() << '\n';  // shown by ctest
                status = 1;
            }
            overlap.runEnded();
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
    EXPECT_TRUE(testsupport::RunOverlap::aRunWaited(dir.path()))
        << "the writers went one after the other";
    EXPECT_EQ(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly)->recordCount(),
              3u + 2 * kEach * 3);
    expectIndexMatchesTable(table);
}

// Marking deleted leaves every key in place, except in a tag whose FOR condition uses
// DELETED(), which loses the record's key (tests/db/DeletedKeysTest.cpp).
TEST(IndexedAppend, DeletesKeepKeysExceptWhereATagHidesDeletedRecords) {
    testsupport::TempDir dir;
    const auto p = testsupport::DbfBuilder(0x8B, kColumns)
                       .record({"A00001", "momo", "  120", "20010203", ""})
                       .write(dir / "T.DBF");
    testsupport::writeProductionIndex(p, {kTags[0]});
    const std::string mdx = testsupport::readFileBytes(dir / "T.MDX");
    EXPECT_TRUE(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete)->markDeleted(1));
    EXPECT_EQ(testsupport::readFileBytes(dir / "T.MDX"), mdx);
    expectIndexMatchesTable(p);

    testsupport::DbfBuilder(0x8B, kColumns)
        .record({"A00001", "momo", "  120", "20010203", ""})
        .write(dir / "T.DBF");
    testsupport::writeProductionIndex(p, kTags);
    EXPECT_TRUE(DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::Delete)->markDeleted(1));
    expectIndexMatchesTable(p);
    db::MdxIndex index = db::MdxIndex::open(dir / "T.MDX");
    EXPECT_TRUE(index.entries(index.tags()[4]).empty());
    EXPECT_EQ(index.entries(index.tags()[0]).size(), 1u);
}
