// Reinstatement undoes a deaccession: after a run and the reinstate of the same list,
// MASTER.DBF is byte for byte as before but for its header's date, every MASTER.MDX tag
// holds the keys it held (Perl's XBase lists them) and the copies in JOSEKI.DBF are marked
// deleted (python3-dbfread reads both tables). Every refusal comes before anything is
// written; a power failure at any write, a lock past its timeout, and runs at the same
// time leave each book reinstated exactly once by the next run (a reinstate, or a
// deaccession, which completes an interrupted reinstate first).

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "BatchRun.h"
#include "ByteRangeLock.h"
#include "CrashFileSystem.h"
#include "DbError.h"
#include "ExpectError.h"
#include "File.h"
#include "IndexFixture.h"
#include "MdxTagDef.h"
#include "OracleSkip.h"
#include "PerlMdx.h"
#include "PowerFailureTrial.h"
#include "RegisterFixture.h"
#include "ReinstateJournal.h"
#include "Reinstatement.h"
#include "RunOverlap.h"
#include "ScopedLockTimeout.h"

using batchtest::Register;
using batchtest::runBatch;
using db::MdxTagDef;
using IdList = Reinstatement::IdList;
using Kind = Reinstatement::Kind;

namespace {

const std::vector<MdxTagDef> kMasterTags = {
    {"MS_BOOKID", "MS_BOOKID", "", 'C', 13, false, false},
    {"ISBN", "MS_ISBN", "", 'C', 13, false, false},
    {"LIVE", "MS_BOOKID", ".NOT.DELETED()", 'C', 13, false, false},
};
const std::vector<MdxTagDef> kJosekiTags = {
    {"MS_BOOKID", "MS_BOOKID", "", 'C', 13, false, false},
    {"LIVE", "MS_BOOKID", ".NOT. DELETED()", 'C', 13, false, false},
    {"JSKDATE", "MS_JSKDATE", "", 'D', 8, false, false},
};

// Books with memos (one longer than a block) and binary values, an unlisted one, and a
// record the host deleted long ago; with indexes as the host keeps them when indexed.
void writeRegister(Register& reg, bool indexed) {
    reg.writeMaster({
        {{"MS_BOOKID", "A1"},
         {"MS_MEMO", "\x8f\x9c\x90\xd0 memo"},
         {"MS_BLOB", std::string("\0\x01\xFF", 3)}},
        {{"MS_BOOKID", "B2"}, {"MS_MEMO", std::string(700, 'm')}, {"MS_ISBN", "9784000000001"}},
        {{"MS_BOOKID", "C3"}, {"MS_KINGAKU", "1234"}},
        {{"MS_BOOKID", "D4"}, {"MS_MEMO", "stays"}},
        {{"MS_BOOKID", "F6"}, {"MS_BLOB", std::string(600, '\x1A')}},
    });
    reg.writeJoseki();
    if (!indexed) return;
    testsupport::writeProductionIndex(reg.master(), kMasterTags);
    testsupport::writeProductionIndex(reg.joseki(), kJosekiTags);
}

const IdList kList{"A1", "B2", "C3", "F6", "Z9", "A1", ""};
const std::set<std::string> kMoved{"A1", "B2", "C3", "F6"};

std::uint32_t le(const std::string& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v * 256 + static_cast<unsigned char>(b[at + i]);
    return v;
}
std::size_t recordAt(const std::string& table, std::uint32_t recno) {
    return le(table, 8, 2) + (recno - 1) * le(table, 10, 2);
}
void setDeleteFlag(const std::filesystem::path& table, std::uint32_t recno, char flag) {
    std::string t = testsupport::readFileBytes(table);
    t[recordAt(t, recno)] = flag;
    testsupport::writeFileBytes(table, t);
}
// Record recno's byte at offset (from its delete flag) replaced, as an edit leaves it.
void setByte(const std::filesystem::path& table, std::uint32_t recno, std::size_t offset, char c) {
    std::string t = testsupport::readFileBytes(table);
    t[recordAt(t, recno) + offset] = c;
    testsupport::writeFileBytes(table, t);
}
// Record recno taken out of the table and the count lowered, and the index of tags
// written anew, as a PACK leaves a deleted record.
void packAway(const std::filesystem::path& table, std::uint32_t recno,
              const std::vector<MdxTagDef>& tags) {
    std::string t = testsupport::readFileBytes(table);
    const std::uint32_t count = le(t, 4, 4) - 1;
    t.erase(recordAt(t, recno), le(t, 10, 2));
    for (int i = 0; i < 4; ++i) t[4 + i] = static_cast<char>((count >> (8 * i)) & 0xFF);
    testsupport::writeFileBytes(table, t);
    testsupport::writeProductionIndex(table, tags);
}

// A table's bytes with the header's date of last update (bytes 1-3) left out.
std::string withoutDate(const std::filesystem::path& table) {
    std::string t = testsupport::readFileBytes(table);
    return t.erase(1, 3);
}

// The records of a table with one of ids, by book ID, as python3-dbfread reads them (the
// engine's dump on Windows, where only states read the same way are compared).
std::multimap<std::string, nlohmann::json> rowsOf(const std::filesystem::path& table,
                                                  const std::set<std::string>& ids) {
    std::multimap<std::string, nlohmann::json> rows;
    for (const auto& r : batchtest::readRecords(table)) {
        const std::string id = r["MS_BOOKID"].get<std::string>();
        if (ids.count(id) != 0) rows.emplace(id, r);
    }
    return rows;
}

std::vector<Kind> kindsOf(const std::vector<Reinstatement::Outcome>& outcomes) {
    std::vector<Kind> kinds;
    kinds.reserve(outcomes.size());
    for (const auto& o : outcomes) kinds.push_back(o.kind);
    return kinds;
}

bool journalLeft(const Register& reg) {
    return std::filesystem::exists(reg.dir() / ReinstateJournal::kFileName);
}

// The listed books reinstated exactly once: their master records as before the run (read
// by dbfread), their copies all marked deleted, one each; the indexes match their tables.
void expectReinstated(const Register& reg,
                      const std::multimap<std::string, nlohmann::json>& masterBefore,
                      bool indexed) {
    EXPECT_EQ(rowsOf(reg.master(), kMoved), masterBefore);
    const auto copies = rowsOf(reg.joseki(), kMoved);
    EXPECT_EQ(copies.size(), kMoved.size());
    for (const auto& [id, r] : copies) EXPECT_TRUE(r["deleted"].get<bool>()) << id;
    EXPECT_FALSE(journalLeft(reg));
    if (!indexed) return;
    testsupport::expectIndexMatchesTable(reg.master());
    testsupport::expectIndexMatchesTable(reg.joseki());
}

TEST(Reinstate, ADeaccessionAndItsReinstateLeaveTheMasterAsItWas) {
    SKIP_WITHOUT_ORACLE("python3-dbfread");
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "indexed" : "plain");
        Register reg;
        writeRegister(reg, indexed);
        const std::string master = withoutDate(reg.master());
        const std::string memo = testsupport::readFileBytes(reg.dir() / "MASTER.DBT");
        const auto masterRows = rowsOf(reg.master(), kMoved);
        std::map<std::string, std::string> tags;
        if (indexed) tags = testsupport::perlMdxByTag(reg.dir() / "MASTER.MDX");

        ASSERT_EQ(runBatch(kList), 4);
        if (indexed) {
            ASSERT_NE(testsupport::perlMdxByTag(reg.dir() / "MASTER.MDX"), tags);
        }
        Reinstatement reinstatement(reg.dir());
        const auto outcomes = reinstatement.run(kList);
        EXPECT_EQ(kindsOf(outcomes),
                  (std::vector<Kind>{Kind::Reinstated, Kind::Reinstated, Kind::Reinstated,
                                     Kind::Reinstated, Kind::NotInRegister, Kind::Repeated,
                                     Kind::Blank}));
        // Master records 1, 2, 3, 5 and their copies, JOSEKI.DBF records 1 to 4.
        EXPECT_EQ(outcomes[3].masterRecno, 5u);
        EXPECT_EQ(outcomes[3].josekiRecno, 4u);
        EXPECT_EQ(Reinstatement::countDone(outcomes), 4u);

        EXPECT_EQ(withoutDate(reg.master()), master);
        EXPECT_EQ(testsupport::readFileBytes(reg.dir() / "MASTER.DBT"), memo);
        if (indexed) {
            EXPECT_EQ(testsupport::perlMdxByTag(reg.dir() / "MASTER.MDX"), tags);
        }
        expectReinstated(reg, masterRows, indexed);
        // JOSEKI.MDX's LIVE tag holds none of them.
        if (indexed) {
            EXPECT_EQ(testsupport::perlMdxByTag(reg.dir() / "JOSEKI.MDX")["LIVE"], "");
        }

        // Done once: the same list again is refused, the books being held.
        const std::string after = reg.snapshot();
        testsupport::expectThrowsWith([&] { Reinstatement(reg.dir()).run(kList); },
                                      "蔵書 A1: 原簿のレコード 1 は削除されていません");
        EXPECT_EQ(reg.snapshot(), after);
    }
}

// Every refusal, found by a dry run as by the run, before anything is written.
TEST(Reinstate, EachRefusalNamesTheBookAndWritesNothing) {
    struct Case {
        const char* what;
        std::function<void(const Register&)> change;  // after the deaccession of kList
        const char* id;
        Kind kind;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"a book never deaccessioned", [](const Register&) {}, "D4", Kind::LiveAlready,
         "蔵書 D4: 原簿のレコード 4 は削除されていません"},
        {"a master record recalled by hand",
         [](const Register& r) { setDeleteFlag(r.master(), 3, ' '); }, "C3", Kind::LiveAlready,
         "蔵書 C3: 原簿のレコード 3 は削除されていません"},
        {"the master record packed away",
         [](const Register& r) { packAway(r.master(), 3, kMasterTags); }, "C3", Kind::PackedAway,
         "蔵書 C3: 原簿にありません (除籍表のレコード 3 に複写があり"},
        {"the master record changed", [](const Register& r) { setByte(r.master(), 3, 40, 'X'); },
         "C3", Kind::Differs,
         "蔵書 C3: 原簿のレコード 3 と除籍表のレコード 3 の複写が異なります (列 MS_SEIKYU)"},
        {"the copy packed away",
         [](const Register& r) {
             setDeleteFlag(r.joseki(), 3, '*');
             packAway(r.joseki(), 3, kJosekiTags);
         },
         "C3", Kind::CopyMissing,
         "蔵書 C3: 除籍表に複写がありません (原簿のレコード 3 は削除済みです)"},
        {"the copy deleted", [](const Register& r) { setDeleteFlag(r.joseki(), 3, '*'); }, "C3",
         Kind::CopyDeleted, "蔵書 C3: 除籍表の複写 (レコード 3) は削除済みです"},
        {"two copies of one master record",
         [](const Register& r) {
             setDeleteFlag(r.master(), 3, ' ');
             ASSERT_EQ(runBatch({"C3"}), 1);
         },
         "C3", Kind::Ambiguous,
         "同じ内容の組が複数あります (原簿のレコード 3、除籍表のレコード 3、5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Register reg;
        writeRegister(reg, true);
        ASSERT_EQ(runBatch(kList), 4);
        c.change(reg);
        const std::string before = reg.snapshot();
        const IdList list{"A1", c.id};
        Reinstatement dryRun(reg.dir());
        EXPECT_EQ(kindsOf(dryRun.preview(list)), (std::vector<Kind>{Kind::Reinstated, c.kind}));
        EXPECT_NE(Reinstatement::describe(dryRun.outcomes()[1]).find(c.message), std::string::npos)
            << Reinstatement::describe(dryRun.outcomes()[1]);
        Reinstatement run(reg.dir());
        testsupport::expectThrowsWith([&] { run.run(list); }, c.message);
        testsupport::expectThrowsWith([&] { run.run(list); }, "何も書き込んでいません");
        EXPECT_EQ(kindsOf(run.outcomes()), (std::vector<Kind>{Kind::Reinstated, c.kind}));
        EXPECT_EQ(reg.snapshot(), before);
        EXPECT_FALSE(journalLeft(reg));
    }
}

// A power failure at any write or sync of a reinstate, the disk keeping any part of what
// was not synced: the next reinstate of the list, or the next deaccession of another book,
// completes it; each book is reinstated exactly once. Meanwhile a dry run counts the books
// the completion has still to change.
TEST(Reinstate, APowerFailureAnywhereIsCompletedByTheNextRun) {
    std::multimap<std::string, nlohmann::json> masterRows;
    std::uint64_t events = 0;
    {
        Register reg;
        writeRegister(reg, true);
        masterRows = rowsOf(reg.master(), kMoved);
        ASSERT_EQ(runBatch(kList), 4);
        events = testsupport::eventsOf([&] { Reinstatement(reg.dir()).run(kList); });
    }
    ASSERT_GT(events, 10u);
    testsupport::forEachPowerFailure(events, 2, [&](testsupport::PowerFailureTrial& trial) {
        Register reg;
        writeRegister(reg, true);
        ASSERT_EQ(runBatch(kList), 4);
        trial.interrupt([&] { Reinstatement(reg.dir()).run(kList); });
        if (journalLeft(reg)) {
            // A dry run counts the books the completion still changes, as the tables read.
            const auto masters = rowsOf(reg.master(), kMoved);
            const auto copies = rowsOf(reg.joseki(), kMoved);
            std::size_t unfinished = 0;
            for (const std::string& id : kMoved)
                if (masters.find(id)->second["deleted"].get<bool>() ||
                    !copies.find(id)->second["deleted"].get<bool>())
                    ++unfinished;
            EXPECT_EQ(Reinstatement::interruptedBooks(reg.dir()), unfinished);
        }
        if (journalLeft(reg) && trial.point().event % 2 == 1) {
            // The journal left is completed by the next deaccession, of another book.
            EXPECT_EQ(runBatch({"D4"}), 1);
        } else if (journalLeft(reg) ||
                   rowsOf(reg.master(), {"A1"}).begin()->second["deleted"].get<bool>()) {
            // Else the same list completes it, or, when it stopped before its journal, does
            // it all; each book is counted.
            EXPECT_EQ(Reinstatement::countDone(Reinstatement(reg.dir()).run(kList)), 4u);
        }
        expectReinstated(reg, masterRows, true);
    });
}

// A master record locked past the timeout: the run fails naming it, leaving its journal;
// the same list then completes every book.
TEST(Reinstate, ARecordLockedPastTheTimeoutIsCompletedByTheNextRun) {
    Register reg;
    writeRegister(reg, true);
    const auto masterRows = rowsOf(reg.master(), kMoved);
    ASSERT_EQ(runBatch(kList), 4);
    {
        const testsupport::ScopedLockTimeout shortWait(std::chrono::milliseconds(100));
        const auto other =
            db::FileSystem::system().open(reg.master(), db::FileSystem::Mode::ReadWrite);
        ASSERT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(2), 1));  // B2
        Reinstatement failing(reg.dir());
        testsupport::expectThrowsWith([&] { failing.run(kList); },
                                      "B2: 表 MASTER.DBF のレコード 2 は他の利用者が更新中です");
        EXPECT_EQ(failing.outcomes()[1].kind, Kind::Failed);
        EXPECT_TRUE(journalLeft(reg));
        other->unlock(db::ByteRangeLock::recordLock(2), 1);
    }
    const auto outcomes = Reinstatement(reg.dir()).run(kList);
    EXPECT_EQ(outcomes[1].kind, Kind::Completed);
    EXPECT_EQ(Reinstatement::countDone(outcomes), 4u);
    expectReinstated(reg, masterRows, true);
}

// Registers of 40 books, K100 to K139, the first `moved` of them deaccessioned.
IdList writeBooks(Register& reg, int moved) {
    std::vector<std::map<std::string, batchtest::Cell>> rows;
    IdList ids;
    for (int i = 0; i < 40; ++i) {
        const std::string id = "K" + std::to_string(100 + i);
        rows.push_back({{"MS_BOOKID", id}, {"MS_MEMO", "memo " + id}});
        ids.push_back(id);
    }
    reg.writeMaster(rows);
    reg.writeJoseki();
    testsupport::writeProductionIndex(reg.master(), kMasterTags);
    testsupport::writeProductionIndex(reg.joseki(), kJosekiTags);
    const IdList first(ids.begin(), ids.begin() + moved);
    EXPECT_EQ(runBatch(first), moved);
    return ids;
}

// Whether each book's master record is live, by ID, and how many live copies it has.
std::map<std::string, std::pair<bool, int>> bookStates(const Register& reg) {
    std::map<std::string, std::pair<bool, int>> states;
    for (const auto& r : batchtest::readRecords(reg.master()))
        states[r["MS_BOOKID"].get<std::string>()].first = !r["deleted"].get<bool>();
    for (const auto& r : batchtest::readRecords(reg.joseki()))
        if (!r["deleted"].get<bool>()) ++states[r["MS_BOOKID"].get<std::string>()].second;
    return states;
}

// Two reinstates of overlapping lists at once: one waits for the other's run lock, then
// finds the shared books held and is refused with nothing written.
TEST(Reinstate, TwoRunsAtOnceReinstateEachBookOnce) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Register reg;
        const IdList ids = writeBooks(reg, 40);
        const IdList lists[2] = {IdList(ids.begin(), ids.begin() + 30),
                                 IdList(ids.begin() + 10, ids.end())};
        std::size_t done[2] = {0, 0};
        std::string errors[2];
        testsupport::RunOverlap overlap(reg.dir(), "MASTER.DBF");
        auto run = [&](int which) {
            try {
                done[which] = Reinstatement::countDone(Reinstatement(reg.dir()).run(lists[which]));
            } catch (const std::exception& e) {
                errors[which] = e.what();
            }
            overlap.runEnded();
        };
        std::thread a(run, 0);
        std::thread b(run, 1);
        a.join();
        b.join();
        EXPECT_TRUE(testsupport::RunOverlap::aRunWaited(reg.dir()))
            << "the runs went one after the other";
        const int winner = errors[0].empty() ? 0 : 1;
        EXPECT_EQ(errors[winner], "");
        EXPECT_NE(errors[1 - winner].find("は削除されていません"), std::string::npos)
            << errors[1 - winner];
        EXPECT_EQ(done[winner], 30u);
        const auto states = bookStates(reg);
        for (const db::Bytes& id : ids) {
            const bool reinstated =
                std::find(lists[winner].begin(), lists[winner].end(), id) != lists[winner].end();
            EXPECT_EQ(states.at(id), std::make_pair(reinstated, reinstated ? 0 : 1)) << id;
        }
        testsupport::expectIndexMatchesTable(reg.master());
        testsupport::expectIndexMatchesTable(reg.joseki());
    }
}

// A reinstate and a deaccession at once: each waits for the other's run lock, and both
// lists are done.
TEST(Reinstate, AReinstateAndADeaccessionAtOnceBothComplete) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Register reg;
        const IdList ids = writeBooks(reg, 20);
        const IdList back(ids.begin(), ids.begin() + 20);
        const IdList out(ids.begin() + 20, ids.end());
        std::string errors[2];
        std::size_t counts[2] = {0, 0};
        testsupport::RunOverlap overlap(reg.dir(), "JOSEKI.DBF");
        std::thread a([&] {
            try {
                counts[0] = Reinstatement::countDone(Reinstatement(reg.dir()).run(back));
            } catch (const std::exception& e) {
                errors[0] = e.what();
            }
            overlap.runEnded();
        });
        std::thread b([&] {
            try {
                counts[1] = static_cast<std::size_t>(runBatch(out));
            } catch (const std::exception& e) {
                errors[1] = e.what();
            }
            overlap.runEnded();
        });
        a.join();
        b.join();
        EXPECT_TRUE(testsupport::RunOverlap::aRunWaited(reg.dir()))
            << "the runs went one after the other";
        EXPECT_EQ(errors[0], "");
        EXPECT_EQ(errors[1], "");
        EXPECT_EQ(counts[0], 20u);
        EXPECT_EQ(counts[1], 20u);
        const auto states = bookStates(reg);
        for (const db::Bytes& id : back) EXPECT_EQ(states.at(id), std::make_pair(true, 0)) << id;
        for (const db::Bytes& id : out) EXPECT_EQ(states.at(id), std::make_pair(false, 1)) << id;
        testsupport::expectIndexMatchesTable(reg.master());
        testsupport::expectIndexMatchesTable(reg.joseki());
    }
}

}  // namespace

namespace {

// A journal that is damaged, or written for tables of other record lengths, names pairs
// that cannot be found safely: a reinstate and a deaccession are both refused, naming it,
// with nothing written.
TEST(Reinstate, ADamagedJournalIsRefusedByBothRuns) {
    const std::vector<std::pair<const char*, std::function<void(const Register&)>>> cases = {
        {"cut short",
         [](const Register& r) {
             std::string j = testsupport::readFileBytes(r.dir() / ReinstateJournal::kFileName);
             testsupport::writeFileBytes(r.dir() / ReinstateJournal::kFileName,
                                         j.substr(0, j.size() - 3));
         }},
        {"for other tables",
         [](const Register& r) {
             const ReinstateJournal other(r.dir(), 100, 200);
             other.write({{1, 1, 7, 8, "A1"}});
         }},
    };
    for (const auto& [what, damage] : cases) {
        SCOPED_TRACE(what);
        Register reg;
        writeRegister(reg, false);
        ASSERT_EQ(runBatch(kList), 4);
        // A journal as an interrupted run leaves it, before its first table write.
        {
            testsupport::ScopedLockTimeout shortWait(std::chrono::milliseconds(100));
            const auto other =
                db::FileSystem::system().open(reg.master(), db::FileSystem::Mode::ReadWrite);
            ASSERT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(1), 1));
            ASSERT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(2), 1));
            ASSERT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(3), 1));
            ASSERT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(5), 1));
            EXPECT_THROW(Reinstatement(reg.dir()).run(kList), db::DbError);
        }
        ASSERT_TRUE(journalLeft(reg));
        damage(reg);
        const std::string before = reg.snapshot();
        const std::string message = "除籍の取り消しの記録";
        testsupport::expectThrowsWith([&] { Reinstatement(reg.dir()).run(kList); }, message);
        testsupport::expectThrowsWith([] { runBatch({"D4"}); }, message);
        testsupport::expectThrowsWith([&] { Reinstatement(reg.dir()).preview(kList); }, message);
        EXPECT_EQ(reg.snapshot(), before);
    }
}

}  // namespace
