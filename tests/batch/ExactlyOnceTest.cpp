// Every listed live master record ends up exactly once in JOSEKI.DBF and marked deleted
// in MASTER.DBF, whatever interrupts a run: a power failure at any write or sync (the
// crash-simulating file system), a record lock that stays busy, a second run at the
// same time. The end states are checked with python3-dbfread (on Windows, the engine's own
// dump) and byte by byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <system_error>
#include <thread>

#include "BatchRun.h"
#include "ByteRangeLock.h"
#include "CrashFileSystem.h"
#include "DbError.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "ForwardingFile.h"
#include "MoveJournal.h"
#include "PowerFailureTrial.h"
#include "RegisterFixture.h"
#include "RunOverlap.h"
#include "ScopedLockTimeout.h"
#include "ScopedWorkMemory.h"
#include "uModuleVessaro.h"

using batchtest::Register;
using batchtest::runBatch;
using testsupport::CrashFileSystem;
using IdList = TModuleVessaro::IdList;

namespace {

const db::Date kDay = batchtest::kBatchDay;

// A register whose listed books carry memos, a memo longer than a block and binary
// values, beside an unlisted book.
void writeRegister(Register& reg) {
    reg.writeMaster({
        {{"MS_BOOKID", "A1"},
         {"MS_MEMO", "\x8f\x9c\x90\xd0 memo"},
         {"MS_BLOB", std::string("\0\x01\xFF", 3)}},
        {{"MS_BOOKID", "B2"}, {"MS_MEMO", std::string(700, 'm')}},
        {{"MS_BOOKID", "C3"}},
        {{"MS_BOOKID", "D4"}, {"MS_MEMO", "stays"}},
        {{"MS_BOOKID", "F6"}, {"MS_BLOB", std::string(600, '\x1A')}},
    });
}

const IdList kList{"A1", "B2", "C3", "F6", "Z9", "A1"};

// JOSEKI.DBF's records as one line of JSON each, sorted (dbfread reads them on Linux, the
// engine's dump on Windows: the end states compared are always read the same way).
std::vector<std::string> josekiRows(const Register& reg) {
    std::vector<std::string> rows;
    for (const auto& r : batchtest::readRecords(reg.joseki())) rows.push_back(r.dump());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The listed IDs that are live in MASTER.DBF now, read with our reader.
int liveListed(const Register& reg) {
    auto t = db::DbfTable::open(reg.dir(), "MASTER.DBF", db::DbfTable::Access::ReadOnly);
    int live = 0;
    for (std::uint32_t r = 1; r <= t->recordCount(); ++r) {
        const db::Bytes rec = t->readRecord(r);
        const auto id = std::get<db::Text>(t->decode(0, rec)).bytes;
        if (!db::DbfTable::isDeleted(rec) &&
            std::find(kList.begin(), kList.end(), id) != kList.end())
            ++live;
    }
    return live;
}

// What a run without faults leaves: JOSEKI.DBF's records and MASTER.DBF's bytes.
struct EndState {
    std::vector<std::string> joseki;
    std::string master;
    std::string masterMemo;
};

EndState cleanRun(std::uint64_t* events = nullptr) {
    Register reg;
    writeRegister(reg);
    reg.writeJoseki();
    const std::uint64_t made = testsupport::eventsOf([] { EXPECT_EQ(runBatch(kList), 4); });
    if (events) *events = made;
    return {josekiRows(reg), testsupport::readFileBytes(reg.master()),
            testsupport::readFileBytes(reg.dir() / "MASTER.DBT")};
}

// Runs the list again with nothing failing and checks that the register ends as a run
// without faults leaves it, that the run counted what it completed, and that one more run
// of the list finds nothing left to move.
void expectCompletedByNextRun(const Register& reg, const EndState& expected) {
    const int left = liveListed(reg);
    EXPECT_EQ(runBatch(kList), left);
    EXPECT_EQ(josekiRows(reg), expected.joseki);
    EXPECT_EQ(testsupport::readFileBytes(reg.master()), expected.master);
    EXPECT_EQ(testsupport::readFileBytes(reg.dir() / "MASTER.DBT"), expected.masterMemo);
    EXPECT_EQ(runBatch(kList), 0);
    EXPECT_EQ(josekiRows(reg), expected.joseki);
}

}  // namespace

// Also with a work memory so small that the copies are written in appends of two and
// the selection's records are read again when copied: the end state is the same.
TEST(ExactlyOnce, APowerFailureAtAnyWriteOrSyncIsCompletedByTheNextRun) {
    const EndState expected = cleanRun();
    for (const std::size_t workMemory : {db::WorkMemory::kDefault, std::size_t{2000}}) {
        testsupport::ScopedWorkMemory memory(workMemory);
        std::uint64_t events = 0;
        EXPECT_EQ(cleanRun(&events).joseki, expected.joseki);
        ASSERT_GT(events, 10u);
        SCOPED_TRACE("work memory " + std::to_string(workMemory));
        testsupport::forEachPowerFailure(events, 4, [&](testsupport::PowerFailureTrial& trial) {
            Register reg;
            writeRegister(reg);
            reg.writeJoseki();
            trial.interrupt([] { runBatch(kList); });
            expectCompletedByNextRun(reg, expected);
        });
    }
}

// The run that completes an interrupted one may be interrupted too.
TEST(ExactlyOnce, APowerFailureWhileCompletingIsCompletedToo) {
    std::uint64_t events = 0;
    const EndState expected = cleanRun(&events);
    for (const std::uint64_t first : {events / 2, events * 3 / 4, events - 1}) {
        SCOPED_TRACE("the first run interrupted at event " + std::to_string(first));
        const auto interrupted = [&](Register& reg) {
            writeRegister(reg);
            reg.writeJoseki();
            testsupport::powerFailsAt({first, CrashFileSystem::Outcome::Torn, first},
                                      [] { runBatch(kList); });
        };
        std::uint64_t completing = 0;
        {
            Register reg;
            interrupted(reg);
            completing = testsupport::eventsOf([] { runBatch(kList); });
        }
        testsupport::forEachPowerFailure(completing, 1, [&](testsupport::PowerFailureTrial& trial) {
            Register reg;
            interrupted(reg);
            trial.interrupt([] { runBatch(kList); });
            expectCompletedByNextRun(reg, expected);
        });
    }
}

// An interrupted run's memo values that JOSEKI.DBT's header already counted, but
// JOSEKI.DBF's count not yet, belong to no record: the completing run writes its own over
// them, so the memo file ends as a run without faults leaves it, not larger by the
// interrupted run's memos.
TEST(ExactlyOnce, TheRunCompletingAnInterruptedOneLeavesNoMemoSpaceBehind) {
    std::uint64_t events = 0;
    std::string expectedMemo;
    {
        Register reg;
        writeRegister(reg);
        reg.writeJoseki();
        events = testsupport::eventsOf([] { EXPECT_EQ(runBatch(kList), 4); });
        expectedMemo = testsupport::readFileBytes(reg.dir() / "JOSEKI.DBT");
    }
    testsupport::forEachPowerFailure(events, 2, [&](testsupport::PowerFailureTrial& trial) {
        Register reg;
        writeRegister(reg);
        reg.writeJoseki();
        trial.interrupt([] { runBatch(kList); });
        runBatch(kList);
        const std::string memo = testsupport::readFileBytes(reg.dir() / "JOSEKI.DBT");
        EXPECT_EQ(memo.size(), expectedMemo.size());
        EXPECT_TRUE(memo == expectedMemo) << "JOSEKI.DBT differs from a run without faults";
    });
}

TEST(ExactlyOnce, TwoRunsAtOnceWithOverlappingListsMoveEachRecordOnce) {
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Register reg;
        std::vector<std::map<std::string, batchtest::Cell>> rows;
        IdList first, second;
        for (int i = 0; i < 40; ++i) {
            const std::string id = "K" + std::to_string(100 + i);
            rows.push_back({{"MS_BOOKID", id}, {"MS_MEMO", "memo " + id}});
            if (i < 30) first.push_back(id);
            if (i >= 10) second.push_back(id);
        }
        reg.writeMaster(rows);
        reg.writeJoseki();
        int moved[2] = {-1, -1};
        std::string errors[2];
        // The run that copies first is held at its first write to JOSEKI.DBF until the
        // other has met its lock and waits.
        testsupport::RunOverlap overlap(reg.dir(), "JOSEKI.DBF");
        auto run = [&](int which, const IdList& ids) {
            try {
                TModuleVessaro module(nullptr, [] { return kDay; });
                module.SelectMaster(&ids);
                moved[which] = module.TransferToJoseki();
                module.DeleteMaster(&ids);
            } catch (const std::exception& e) {
                errors[which] = e.what();
            }
            overlap.runEnded();
        };
        std::thread a(run, 0, std::cref(first));
        std::thread b(run, 1, std::cref(second));
        a.join();
        b.join();
        EXPECT_TRUE(testsupport::RunOverlap::aRunWaited(reg.dir()))
            << "the runs went one after the other";
        EXPECT_EQ(errors[0], "");
        EXPECT_EQ(errors[1], "");
        EXPECT_EQ(moved[0] + moved[1], 40);
        std::map<std::string, int> copies;
        for (const auto& r : batchtest::readRecords(reg.joseki()))
            ++copies[r["MS_BOOKID"].get<std::string>()];
        EXPECT_EQ(copies.size(), 40u);
        for (const auto& [id, n] : copies) EXPECT_EQ(n, 1) << id;
        for (const auto& r : batchtest::readRecords(reg.master()))
            EXPECT_TRUE(r["deleted"].get<bool>()) << r["MS_BOOKID"];
    }
}

// A listed record that another program keeps locked past the lock timeout stays in the
// master; the error names the book and says the same list completes it; the next run
// moves it without copying it again, and counts it.
TEST(ExactlyOnce, ARecordLockedPastTheTimeoutIsCompletedByTheNextRun) {
    const EndState expected = cleanRun();
    Register reg;
    writeRegister(reg);
    reg.writeJoseki();
    testsupport::ScopedLockTimeout shortWait(std::chrono::milliseconds(100));
    const auto other = db::FileSystem::system().open(reg.master(), db::FileSystem::Mode::ReadWrite);
    ASSERT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(2), 1));  // B2
    testsupport::expectThrowsWith([] { runBatch(kList); }, "MS_BOOKID B2");
    const std::string message = testsupport::messageOf([] { runBatch(kList); });
    EXPECT_NE(message.find("1 件は除籍表に複写済み"), std::string::npos) << message;
    EXPECT_EQ(liveListed(reg), 1);
    other->unlock(db::ByteRangeLock::recordLock(2), 1);
    expectCompletedByNextRun(reg, expected);
}

// A run that cannot be carried through is refused before its first write: the master
// cannot be written, the deaccession table's memo file cannot be written, the disk has
// no room for the copies.
TEST(ExactlyOnce, ARegisterThatCannotTakeTheRunIsRefusedBeforeAnyWrite) {
    class Refusing : public CrashFileSystem {
      public:
        explicit Refusing(std::string name) : name_(std::move(name)) {}
        std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
            if (mode == Mode::ReadWrite && path.filename() == name_)
                throw db::DbError("ファイル " + path.string() +
                                  " を開けません: アクセスが拒否されました");
            return CrashFileSystem::open(path, mode);
        }

      private:
        std::string name_;
    };
    // What a run adds to JOSEKI.DBF and JOSEKI.DBT: room for that alone is not enough, the
    // journal (and an index's undo log and blocks) must fit too.
    std::uint64_t copiesBytes = 0;
    {
        Register reg;
        writeRegister(reg);
        reg.writeJoseki();
        const auto size = [&] {
            return std::filesystem::file_size(reg.joseki()) +
                   std::filesystem::file_size(reg.dir() / "JOSEKI.DBT");
        };
        const std::uintmax_t before = size();
        runBatch(kList);
        copiesBytes = size() - before + 1;  // and the end-of-file mark written again
    }
    struct Case {
        const char* what;
        const char* refused;  // file that cannot be opened for writing, or "" for a full disk
        std::uint64_t free;   // with a full disk, the bytes free
        std::size_t workMemory;
        const char* mentions;
    };
    const Case cases[] = {
        {"master not writable", "MASTER.DBF", 0, db::WorkMemory::kDefault, "MASTER.DBF"},
        {"memo file of the deaccession table not writable", "JOSEKI.DBT", 0,
         db::WorkMemory::kDefault, "JOSEKI.DBT"},
        {"disk full", "", 4096, db::WorkMemory::kDefault, "ディスクの空きが足りません"},
        {"room for the copies, not for the journal", "", copiesBytes, db::WorkMemory::kDefault,
         "ディスクの空きが足りません"},
        {"room for the copies, not for the journal, appended in parts", "", copiesBytes, 2000,
         "ディスクの空きが足りません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::ScopedWorkMemory memory(c.workMemory);
        Register reg;
        writeRegister(reg);
        reg.writeJoseki();
        const std::string before = reg.snapshot();
        Refusing fs(c.refused);
        if (std::string(c.refused).empty()) fs.setFreeSpace(c.free);
        testsupport::expectThrowsWith([] { runBatch(kList); }, c.mentions);
        EXPECT_EQ(fs.events(), 0u) << "something was written";
        EXPECT_EQ(reg.snapshot(), before);
    }
}

#ifndef _WIN32
// A journal the system cannot look at is not taken for no journal: the moves it may
// hold would be lost, and their records copied a second time.
TEST(ExactlyOnce, AJournalThatCannotBeLookedAtIsAnError) {
    testsupport::TempDir dir;
    std::filesystem::create_directory_symlink(dir / "loop", dir / "loop");
    testsupport::expectThrowsWith([&] { MoveJournal(dir / "loop", 0, 0).read(); },
                                  std::string(MoveJournal::kFileName) + " を調べられません: " +
                                      std::generic_category().message(ELOOP));
}
#endif

// The journal is only believed where the tables confirm it: one that is damaged, one for
// other tables, or one naming records that are not copies changes nothing a run does.
TEST(ExactlyOnce, AStaleOrDamagedJournalChangesNothing) {
    const EndState expected = cleanRun();
    struct Case {
        const char* what;
        std::function<void(const Register&)> leave;
    };
    const Case cases[] = {
        {"random bytes",
         [](const Register& r) {
             testsupport::writeFileBytes(r.dir() / MoveJournal::kFileName, std::string(200, 'x'));
         }},
        {"entries naming records that are not copies",
         [](const Register& r) {
             auto master =
                 db::DbfTable::open(r.dir(), "MASTER.DBF", db::DbfTable::Access::ReadOnly);
             auto joseki =
                 db::DbfTable::open(r.dir(), "JOSEKI.DBF", db::DbfTable::Access::ReadOnly);
             MoveJournal(r.dir(), master->info().recordLength, joseki->info().recordLength)
                 .write({0,
                         0,
                         {{1, 1, db::DbfTable::contentHash(master->readRecord(1)),
                           MoveJournal::idHash("A1")},
                          {2, 7, 0, 0}}},
                        true);
         }},
        {"written for tables of another record length",
         [](const Register& r) {
             MoveJournal(r.dir(), 99, 100).write({0, 0, {{1, 1, 1, 1}}}, true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register reg;
        writeRegister(reg);
        reg.writeJoseki();
        c.leave(reg);
        EXPECT_EQ(runBatch(kList), 4);
        EXPECT_EQ(josekiRows(reg), expected.joseki);
        EXPECT_EQ(testsupport::readFileBytes(reg.master()), expected.master);
    }
}

namespace {

// The files of a register folder, to put them back between trials.
using FolderImage = std::map<std::string, std::string>;

FolderImage saveFolder(const std::filesystem::path& dir) {
    FolderImage image;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        image[entry.path().filename().string()] = testsupport::readFileBytes(entry.path());
    return image;
}

void restoreFolder(const std::filesystem::path& dir, const FolderImage& image) {
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (image.count(entry.path().filename().string()) == 0)
            std::filesystem::remove(entry.path());
    for (const auto& [name, bytes] : image) testsupport::writeFileBytes(dir / name, bytes);
}

std::uint32_t josekiCount(const Register& reg) {
    return db::DbfTable::open(reg.dir(), "JOSEKI.DBF", db::DbfTable::Access::ReadOnly)
        ->recordCount();
}

// Kills a run of kList (every write it made kept) where it has put all its copies into
// JOSEKI.DBF and marked `marked` of the listed master records deleted.
void interrupt(const Register& reg, int marked) {
    const FolderImage before = saveFolder(reg.dir());
    const std::uint32_t copies = josekiCount(reg) + static_cast<std::uint32_t>(liveListed(reg));
    const int left = liveListed(reg) - marked;
    const std::uint64_t events = testsupport::eventsOf([] { runBatch(kList); });
    for (std::uint64_t n = 1; n <= events; ++n) {
        restoreFolder(reg.dir(), before);
        testsupport::powerFailsAt({n, CrashFileSystem::Outcome::AllKept, n},
                                  [] { runBatch(kList); });
        if (josekiCount(reg) == copies && liveListed(reg) == left) return;
    }
    FAIL() << "no point of the run leaves " << marked << " listed records marked";
}

// Another program's changes to a table's bytes. Offsets of the master's columns come from
// the fixture's column list, not from the engine.
std::uint32_t le(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
    return v;
}

void putLe32(std::string& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
}

std::size_t masterColumnOffset(const std::string& column) {
    std::size_t at = 1;
    for (const auto& c : batchtest::masterColumns()) {
        if (c.name == column) return at;
        at += c.length != 0 ? c.length : (c.type == 'L' ? 1 : c.type == 'D' ? 8 : 10);
    }
    throw std::runtime_error("no column " + column);
}

std::size_t recordAt(const std::string& table, std::uint32_t recno) {
    return le(table, 8, 2) + (recno - 1) * le(table, 10, 2);
}

// The text of master record recno's column replaced (blank padded), as an edit in the
// host system leaves it.
void editMaster(const Register& reg, std::uint32_t recno, const std::string& column,
                const std::string& text) {
    std::string t = testsupport::readFileBytes(reg.master());
    std::size_t width = 0;
    for (const auto& c : batchtest::masterColumns())
        if (c.name == column) width = static_cast<std::size_t>(c.length);
    t.replace(recordAt(t, recno) + masterColumnOffset(column), width,
              (text + std::string(width, ' ')).substr(0, width));
    testsupport::writeFileBytes(reg.master(), t);
}

void setDeleteFlag(const std::filesystem::path& table, std::uint32_t recno, char flag) {
    std::string t = testsupport::readFileBytes(table);
    t[recordAt(t, recno)] = flag;
    testsupport::writeFileBytes(table, t);
}

// A new live master record: record recno's bytes with column set to text, appended.
void appendMasterLike(const Register& reg, std::uint32_t recno, const std::string& column,
                      const std::string& text) {
    std::string t = testsupport::readFileBytes(reg.master());
    const std::uint32_t count = le(t, 4, 4);
    std::string record = t.substr(recordAt(t, recno), le(t, 10, 2));
    record[0] = ' ';
    record.replace(masterColumnOffset(column), text.size(), text);
    t.resize(recordAt(t, count + 1));
    t += record + '\x1A';
    putLe32(t, 4, count + 1);
    testsupport::writeFileBytes(reg.master(), t);
}

// MASTER.DBF packed as dBASE's PACK leaves it: deleted records removed, the others moved
// up and renumbered (the memo file is left as it is).
void packMaster(const Register& reg) {
    const std::string t = testsupport::readFileBytes(reg.master());
    const std::size_t recLen = le(t, 10, 2);
    std::string packed = t.substr(0, le(t, 8, 2));
    std::uint32_t kept = 0;
    for (std::uint32_t r = 1; r <= le(t, 4, 4); ++r) {
        if (t[recordAt(t, r)] == '*') continue;
        packed += t.substr(recordAt(t, r), recLen);
        ++kept;
    }
    putLe32(packed, 4, kept);
    testsupport::writeFileBytes(reg.master(), packed + '\x1A');
}

// Every listed book that has a master record is in JOSEKI.DBF exactly once, and none is
// live in MASTER.DBF.
void expectEveryListedBookMovedOnce(const Register& reg) {
    std::map<std::string, int> copies;
    for (const auto& r : batchtest::readRecords(reg.joseki()))
        if (!r["deleted"].get<bool>()) ++copies[r["MS_BOOKID"].get<std::string>()];
    for (const char* id : {"A1", "B2", "C3", "F6"}) EXPECT_EQ(copies[id], 1) << id;
    EXPECT_EQ(liveListed(reg), 0);
}

}  // namespace

// An interrupted run's copies are recognised whatever became of the journal in between:
// the next run of the list completes their moves without copying them again.
TEST(ExactlyOnce, AnInterruptedRunIsCompletedExactlyWhateverBecameOfTheJournal) {
    const std::filesystem::path journal = MoveJournal::kFileName;
    struct Case {
        const char* what;
        std::function<void(const Register&)> before;  // before the interrupted run
        std::function<void(const Register&)> after;   // after it
    };
    const auto nothing = [](const Register&) {};
    std::string otherList;  // the journal of a finished run of another list
    std::string otherRegister;
    const Case cases[] = {
        {"journal as the run left it", nothing, nothing},
        {"journal removed", nothing,
         [&](const Register& r) { std::filesystem::remove(r.dir() / journal); }},
        {"journal cut short", nothing,
         [&](const Register& r) {
             const std::string j = testsupport::readFileBytes(r.dir() / journal);
             testsupport::writeFileBytes(r.dir() / journal, j.substr(0, j.size() / 2));
         }},
        {"a byte of the journal changed", nothing,
         [&](const Register& r) {
             std::string j = testsupport::readFileBytes(r.dir() / journal);
             j[40] = static_cast<char>(j[40] ^ 0x10);
             testsupport::writeFileBytes(r.dir() / journal, j);
         }},
        {"journal replaced by that of an earlier run of another list",
         [&](const Register&) { EXPECT_EQ(runBatch({"D4"}), 1); },
         [&](const Register& r) { testsupport::writeFileBytes(r.dir() / journal, otherList); }},
        {"journal replaced by that of another register", nothing,
         [&](const Register& r) { testsupport::writeFileBytes(r.dir() / journal, otherRegister); }},
        {"master packed", nothing, [](const Register& r) { packMaster(r); }},
        {"master packed and journal removed", nothing,
         [&](const Register& r) {
             packMaster(r);
             std::filesystem::remove(r.dir() / journal);
         }},
    };
    {
        Register other;
        writeRegister(other);
        other.writeJoseki();
        EXPECT_EQ(runBatch({"D4"}), 1);
        otherList = testsupport::readFileBytes(other.dir() / journal);
        interrupt(other, 1);
        otherRegister = testsupport::readFileBytes(other.dir() / journal);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register reg;
        writeRegister(reg);
        reg.writeJoseki();
        c.before(reg);
        interrupt(reg, 1);
        c.after(reg);
        EXPECT_EQ(runBatch(kList), 3);
        expectEveryListedBookMovedOnce(reg);
        EXPECT_EQ(runBatch(kList), 0);
        expectEveryListedBookMovedOnce(reg);
    }
}

// A master record changed by another program after its copy was made and before its
// move was completed is not copied a second time: the run is refused before it writes
// anything, naming the book and the changed column. Once the librarian has put the master
// record back, or deleted the copy, the same list completes the move.
TEST(ExactlyOnce, AMasterRecordChangedAfterItsCopyIsRefusedNamingTheBook) {
    struct Case {
        const char* what;
        bool pack;
        std::function<void(const Register&)> mend;
    };
    const Case cases[] = {
        {"master record put back", false,
         [](const Register& r) { editMaster(r, 2, "MS_SYOMEI", "Title B2"); }},
        {"master packed, then the record put back", true,
         [](const Register& r) { editMaster(r, 1, "MS_SYOMEI", "Title B2"); }},
        {"copy deleted in JOSEKI.DBF", false,
         [](const Register& r) { setDeleteFlag(r.joseki(), 2, '*'); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register reg;
        writeRegister(reg);
        reg.writeJoseki();
        editMaster(reg, 2, "MS_SYOMEI", "Title B2");
        interrupt(reg, 1);  // A1 moved; B2, C3 and F6 copied, still live
        editMaster(reg, 2, "MS_SYOMEI", "Title B2, second edition");
        if (c.pack) packMaster(reg);
        const std::string before = reg.snapshot();
        const std::string message = testsupport::messageOf([] { runBatch(kList); });
        for (const char* part :
             {"B2 (除籍表のレコード 2、", "変更された列 MS_SYOMEI)", "何も書き込んでいません"})
            EXPECT_NE(message.find(part), std::string::npos) << message;
        EXPECT_EQ(reg.snapshot(), before);
        c.mend(reg);
        EXPECT_EQ(runBatch(kList), 3);
        expectEveryListedBookMovedOnce(reg);
    }
}

// A book moved by a complete run whose ID a new book carries later, or whose master record
// was recalled, is moved again as any other: the earlier copy is not taken for a move left
// half done.
TEST(ExactlyOnce, ABookIdMovedEarlierIsMovedAgainWhenALiveRecordCarriesIt) {
    struct Case {
        const char* what;
        std::function<void(const Register&)> reuse;
        int copies;  // A1 copies in JOSEKI.DBF afterwards
    };
    const Case cases[] = {
        {"a new book with the ID",
         [](const Register& r) { appendMasterLike(r, 1, "MS_SYOMEI", "Another book"); }, 2},
        {"a new book with the ID, journal removed",
         [](const Register& r) {
             appendMasterLike(r, 1, "MS_SYOMEI", "Another book");
             std::filesystem::remove(r.dir() / MoveJournal::kFileName);
         },
         2},
        {"the master record recalled", [](const Register& r) { setDeleteFlag(r.master(), 1, ' '); },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register reg;
        writeRegister(reg);
        reg.writeJoseki();
        EXPECT_EQ(runBatch(kList), 4);
        c.reuse(reg);
        EXPECT_EQ(runBatch({"A1"}), 1);
        int copies = 0;
        for (const auto& r : batchtest::readRecords(reg.joseki()))
            if (r["MS_BOOKID"] == "A1" && !r["deleted"].get<bool>()) ++copies;
        EXPECT_EQ(copies, c.copies);
        EXPECT_EQ(liveListed(reg), 0);
    }
}
