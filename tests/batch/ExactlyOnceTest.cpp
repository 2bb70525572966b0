// Every listed live master record ends up exactly once in JOSEKI.DBF and marked deleted
// in MASTER.DBF, whatever interrupts a run: a power failure at any write or sync (the
// crash-simulating file system), a record lock that stays busy, a second run at the
// same time. The end states are checked with python3-dbfread (on Windows, the engine's own
// dump) and byte by byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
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
#include "RegisterFixture.h"
#include "ScopedLockTimeout.h"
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
    {
        CrashFileSystem fs;
        EXPECT_EQ(runBatch(kList), 4);
        if (events) *events = fs.events();
    }
    EXPECT_FALSE(std::filesystem::exists(reg.dir() / MoveJournal::kFileName));
    return {josekiRows(reg), testsupport::readFileBytes(reg.master()),
            testsupport::readFileBytes(reg.dir() / "MASTER.DBT")};
}

// Runs the list again with nothing failing and checks that the register ends as a run
// without faults leaves it, and that the run counted what it completed.
void expectCompletedByNextRun(const Register& reg, const EndState& expected) {
    const int left = liveListed(reg);
    EXPECT_EQ(runBatch(kList), left);
    EXPECT_EQ(josekiRows(reg), expected.joseki);
    EXPECT_EQ(testsupport::readFileBytes(reg.master()), expected.master);
    EXPECT_EQ(testsupport::readFileBytes(reg.dir() / "MASTER.DBT"), expected.masterMemo);
    EXPECT_FALSE(std::filesystem::exists(reg.dir() / MoveJournal::kFileName));
}

struct Fault {
    CrashFileSystem::Outcome outcome;
    std::uint64_t seed;
    const char* name;
};
const Fault kFaults[] = {
    {CrashFileSystem::Outcome::AllLost, 0, "power lost, nothing unsynced kept"},
    {CrashFileSystem::Outcome::AllKept, 0, "process killed, everything written kept"},
    {CrashFileSystem::Outcome::Torn, 1, "power lost, writes torn (seed 1)"},
    {CrashFileSystem::Outcome::Torn, 2, "power lost, writes torn (seed 2)"},
    {CrashFileSystem::Outcome::Torn, 3, "power lost, writes torn (seed 3)"},
};

}  // namespace

TEST(ExactlyOnce, APowerFailureAtAnyWriteOrSyncIsCompletedByTheNextRun) {
    std::uint64_t events = 0;
    const EndState expected = cleanRun(&events);
    ASSERT_GT(events, 10u);
    for (std::uint64_t n = 1; n <= events; ++n) {
        for (const Fault& fault : kFaults) {
            SCOPED_TRACE("power fails at event " + std::to_string(n) + ": " + fault.name);
            Register reg;
            writeRegister(reg);
            reg.writeJoseki();
            CrashFileSystem fs;
            fs.crashAt(n);
            EXPECT_THROW(runBatch(kList), CrashFileSystem::PowerFailure);
            fs.settle(fault.outcome, fault.seed * 1000 + n);
            expectCompletedByNextRun(reg, expected);
        }
    }
}

// The run that completes an interrupted one may be interrupted too.
TEST(ExactlyOnce, APowerFailureWhileCompletingIsCompletedToo) {
    std::uint64_t events = 0;
    const EndState expected = cleanRun(&events);
    for (const std::uint64_t first : {events / 2, events * 3 / 4, events - 1}) {
        for (std::uint64_t second = 1;; ++second) {
            SCOPED_TRACE("first at " + std::to_string(first) + ", second at " +
                         std::to_string(second));
            Register reg;
            writeRegister(reg);
            reg.writeJoseki();
            CrashFileSystem fs;
            fs.crashAt(first);
            EXPECT_THROW(runBatch(kList), CrashFileSystem::PowerFailure);
            fs.settle(CrashFileSystem::Outcome::Torn, first);
            fs.crashAt(second);
            bool crashed = false;
            try {
                runBatch(kList);
            } catch (const CrashFileSystem::PowerFailure&) {
                crashed = true;
            }
            if (!crashed) break;  // the second run had fewer writes than this
            fs.settle(CrashFileSystem::Outcome::Torn, second);
            expectCompletedByNextRun(reg, expected);
        }
    }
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
        auto run = [&](int which, const IdList& ids) {
            try {
                TModuleVessaro module(nullptr, [] { return kDay; });
                module.SelectMaster(&ids);
                moved[which] = module.TransferToJoseki();
                module.DeleteMaster(&ids);
            } catch (const std::exception& e) {
                errors[which] = e.what();
            }
        };
        std::thread a(run, 0, std::cref(first));
        std::thread b(run, 1, std::cref(second));
        a.join();
        b.join();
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
    struct Case {
        const char* what;
        const char* refused;  // file that cannot be opened for writing, or "" for a full disk
        const char* mentions;
    };
    const Case cases[] = {
        {"master not writable", "MASTER.DBF", "MASTER.DBF"},
        {"memo file of the deaccession table not writable", "JOSEKI.DBT", "JOSEKI.DBT"},
        {"disk full", "", "ディスクの空きが足りません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register reg;
        writeRegister(reg);
        reg.writeJoseki();
        const std::string before = reg.snapshot();
        Refusing fs(c.refused);
        if (std::string(c.refused).empty()) fs.setFreeSpace(4096);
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

// The journal is only believed where the tables confirm it: one left by a finished run,
// one that is damaged, or one for other tables changes nothing a run does.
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
             MoveJournal(r.dir(), 0, 0).write({});  // no journal
             auto master =
                 db::DbfTable::open(r.dir(), "MASTER.DBF", db::DbfTable::Access::ReadOnly);
             auto joseki =
                 db::DbfTable::open(r.dir(), "JOSEKI.DBF", db::DbfTable::Access::ReadOnly);
             MoveJournal(r.dir(), master->info().recordLength, joseki->info().recordLength)
                 .write({{1, 1, MoveJournal::recordHash(master->readRecord(1)), 42}, {2, 7, 0, 0}});
         }},
        {"written for tables of another record length",
         [](const Register& r) {
             MoveJournal(r.dir(), 99, 100).write({{1, 1, 1, 1}});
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
        EXPECT_FALSE(std::filesystem::exists(reg.dir() / MoveJournal::kFileName));
    }
}
