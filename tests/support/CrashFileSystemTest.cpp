// The crash file system used by the power-loss tests: what each outcome leaves of synced
// and unsynced writes, torn sectors, folder changes with and without a folder sync, and
// where the power fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "CrashFileSystem.h"
#include "DbError.h"
#include "DbfBuilder.h"
#include "File.h"

namespace {

using testsupport::CrashFileSystem;
using testsupport::TempDir;
using Outcome = CrashFileSystem::Outcome;
using PowerFailure = CrashFileSystem::PowerFailure;
using Mode = db::FileSystem::Mode;

static_assert(!std::is_base_of_v<db::DbError, PowerFailure>,
              "the engine's I/O error handling must not swallow a power failure");

std::unique_ptr<db::File> openRw(const std::filesystem::path& p) {
    return db::FileSystem::current().open(p, Mode::ReadWrite);
}

// The file's bytes, or nullopt when there is no such file.
std::optional<std::string> contentOf(const std::filesystem::path& p) {
    if (!std::filesystem::exists(p)) return std::nullopt;
    return testsupport::readFileBytes(p);
}

TEST(CrashFileSystem, OutcomesKeepSyncedWritesAndDropOrKeepTheOthers) {
    struct Case {
        Outcome outcome;
        std::string expected;
    };
    // "BB" is synced; "CC" overwrites, "DDDD" extends the file, neither synced.
    const std::vector<Case> cases = {
        {Outcome::AllLost, "BBAAAAAA"},
        {Outcome::AllKept, "BBAACCAADDDD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TempDir dir;
        testsupport::writeFileBytes(dir / "T.DBF", "AAAAAAAA");
        CrashFileSystem fs;
        auto f = openRw(dir / "T.DBF");
        f->writeAt(0, "BB");
        f->sync();
        f->writeAt(4, "CC");
        f->writeAt(8, "DDDD");
        EXPECT_EQ(f->readAt(0, 12), "BBAACCAADDDD");  // the process reads its own writes
        fs.settle(c.outcome);
        EXPECT_EQ(contentOf(dir / "T.DBF"), c.expected);
    }
}

TEST(CrashFileSystem, TwoHandlesOfOneFileAreSyncedTogether) {
    TempDir dir;
    testsupport::writeFileBytes(dir / "T.DBF", "........");
    CrashFileSystem fs;
    auto first = openRw(dir / "T.DBF");
    auto second = openRw(dir / "./T.DBF");
    first->writeAt(0, "AA");
    second->writeAt(4, "BB");
    EXPECT_EQ(second->readAt(0, 2), "AA");
    second->sync();
    fs.settle(Outcome::AllLost);
    EXPECT_EQ(contentOf(dir / "T.DBF"), "AA..BB..");
}

// Every sector a write touches survives whole or not at all, each on its own; the file
// grows only by the sectors that survive.
TEST(CrashFileSystem, TornWriteKeepsEachSectorOldOrNew) {
    constexpr std::size_t kSector = 512;
    TempDir dir;
    const std::string old(3 * kSector, 'o');
    const std::string written(4 * kSector, 'n');  // sectors 0-2 overwritten, sector 3 added
    std::vector<bool> sawOld(4), sawNew(4);
    bool sawMixed = false;
    CrashFileSystem fs;
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        SCOPED_TRACE(seed);
        testsupport::writeFileBytes(dir / "T.DBF", old);
        openRw(dir / "T.DBF")->writeAt(0, written);
        fs.settle(Outcome::Torn, seed);
        const std::string after = *contentOf(dir / "T.DBF");
        ASSERT_TRUE(after.size() == old.size() || after.size() == written.size()) << after.size();
        std::vector<bool> isNew(4, false);
        for (std::size_t s = 0; s < 4; ++s) {
            const std::string sector = after.substr(s * kSector, kSector);  // "" when absent
            const std::string was = s < 3 ? old.substr(s * kSector, kSector) : "";
            isNew[s] = sector == written.substr(s * kSector, kSector);
            ASSERT_TRUE(isNew[s] || sector == was) << "sector " << s << " is neither old nor new";
            (isNew[s] ? sawNew : sawOld)[s] = true;
        }
        sawMixed |= std::count(isNew.begin(), isNew.end(), true) % 4 != 0;
    }
    for (std::size_t s = 0; s < 4; ++s) {
        EXPECT_TRUE(sawOld[s]) << "sector " << s << " never lost";
        EXPECT_TRUE(sawNew[s]) << "sector " << s << " never kept";
    }
    EXPECT_TRUE(sawMixed);
}

// A write across a sector boundary tears into exactly the bytes it put in each sector.
TEST(CrashFileSystem, TornWriteAcrossASectorBoundarySplitsThere) {
    TempDir dir;
    std::map<std::string, int> seen;
    CrashFileSystem fs;
    for (std::uint64_t seed = 0; seed < 100; ++seed) {
        testsupport::writeFileBytes(dir / "T.DBF", std::string(1024, '.'));
        openRw(dir / "T.DBF")->writeAt(510, "ABCD");
        fs.settle(Outcome::Torn, seed);
        const std::string after = *contentOf(dir / "T.DBF");
        ASSERT_EQ(after.size(), 1024u);
        EXPECT_EQ(after.substr(0, 510) + after.substr(514), std::string(1020, '.'));
        ++seen[after.substr(510, 4)];
    }
    EXPECT_EQ(seen.size(), 4u);
    for (const char* expected : {"....", "AB..", "..CD", "ABCD"})
        EXPECT_GT(seen[expected], 0) << expected;
}

// The folder holds T.DBF ("old"); each case changes it and settles.
TEST(CrashFileSystem, FolderChangesSurviveOnlyOnceTheFolderIsSynced) {
    using Files = std::map<std::string, std::optional<std::string>>;
    using Steps = std::function<void(CrashFileSystem&, const std::filesystem::path&)>;
    auto writeTmp = [](bool syncData) {
        return [syncData](CrashFileSystem& fs, const std::filesystem::path& dir) {
            auto f = fs.create(dir / "T.TMP");
            f->writeAt(0, "new");
            if (syncData) f->sync();
        };
    };
    auto then = [](const Steps& first, const Steps& second) {
        return [=](CrashFileSystem& fs, const std::filesystem::path& dir) {
            first(fs, dir);
            second(fs, dir);
        };
    };
    const Steps rename = [](CrashFileSystem& fs, const std::filesystem::path& dir) {
        fs.replace(dir / "T.TMP", dir / "T.DBF");
    };
    const Steps syncFolder = [](CrashFileSystem& fs, const std::filesystem::path& dir) {
        fs.syncFolder(dir);
    };
    const Steps removeT = [](CrashFileSystem& fs, const std::filesystem::path& dir) {
        fs.remove(dir / "T.DBF");
    };
    const Steps recreateT = [](CrashFileSystem& fs, const std::filesystem::path& dir) {
        auto f = fs.create(dir / "T.DBF");
        f->writeAt(0, "new");
        f->sync();
    };
    struct Case {
        const char* name;
        Steps steps;
        Outcome outcome;
        Files expected;
    };
    const std::vector<Case> cases = {
        {"rename, folder synced",
         then(then(writeTmp(true), rename), syncFolder),
         Outcome::AllLost,
         {{"T.DBF", "new"}, {"T.TMP", std::nullopt}}},
        {"rename, folder not synced",
         then(writeTmp(true), rename),
         Outcome::AllLost,
         {{"T.DBF", "old"}, {"T.TMP", std::nullopt}}},
        {"rename, process killed",
         then(writeTmp(true), rename),
         Outcome::AllKept,
         {{"T.DBF", "new"}, {"T.TMP", std::nullopt}}},
        {"rename of unsynced data",
         then(then(writeTmp(false), rename), syncFolder),
         Outcome::AllLost,
         {{"T.DBF", ""}, {"T.TMP", std::nullopt}}},
        {"create, folder not synced",
         writeTmp(true),
         Outcome::AllLost,
         {{"T.DBF", "old"}, {"T.TMP", std::nullopt}}},
        {"create, folder synced",
         then(writeTmp(true), syncFolder),
         Outcome::AllLost,
         {{"T.DBF", "old"}, {"T.TMP", "new"}}},
        {"create over a file, folder not synced", recreateT, Outcome::AllLost, {{"T.DBF", "old"}}},
        {"create over a file, folder synced",
         then(recreateT, syncFolder),
         Outcome::AllLost,
         {{"T.DBF", "new"}}},
        {"remove, folder not synced", removeT, Outcome::AllLost, {{"T.DBF", "old"}}},
        {"remove, folder synced",
         then(removeT, syncFolder),
         Outcome::AllLost,
         {{"T.DBF", std::nullopt}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::writeFileBytes(dir / "T.DBF", "old");
        CrashFileSystem fs;
        c.steps(fs, dir.path());
        fs.settle(c.outcome);
        for (const auto& [name, content] : c.expected)
            EXPECT_EQ(contentOf(dir / name), content) << name;
    }
}

// Folder changes survive in order: the rename never without the create before it.
TEST(CrashFileSystem, TornFolderChangesSurviveAsAPrefix) {
    TempDir dir;
    std::set<int> kept;
    CrashFileSystem fs;
    for (std::uint64_t seed = 0; seed < 40; ++seed) {
        testsupport::writeFileBytes(dir / "A.DBF", "a");
        std::filesystem::remove(dir / "N.DBF");
        std::filesystem::remove(dir / "B.DBF");
        fs.create(dir / "N.DBF")->sync();
        fs.replace(dir / "A.DBF", dir / "B.DBF");
        fs.settle(Outcome::Torn, seed);
        const bool created = contentOf(dir / "N.DBF").has_value();
        const bool renamed = contentOf(dir / "B.DBF") == "a";
        EXPECT_NE(renamed, contentOf(dir / "A.DBF") == "a") << seed;
        ASSERT_TRUE(created || !renamed) << seed;
        kept.insert(int(created) + int(renamed));
    }
    EXPECT_EQ(kept, (std::set<int>{0, 1, 2}));
}

// Events: 1 write, 2 sync, 3 write, 4 sync, 5 create, 6 rename, 7 folder sync.
TEST(CrashFileSystem, PowerFailsAtTheArmedEventAndEverythingAfterThrows) {
    using Files = std::map<std::string, std::optional<std::string>>;
    const std::nullopt_t none = std::nullopt;
    struct Case {
        std::uint64_t crashAt;
        Outcome outcome;
        Files expected;
    };
    const std::vector<Case> cases = {
        {0, Outcome::AllLost, {{"T.DBF", "AB.."}, {"N.TMP", none}, {"N.DBF", ""}}},
        {1, Outcome::AllKept, {{"T.DBF", "A..."}, {"N.TMP", none}, {"N.DBF", none}}},
        {1, Outcome::AllLost, {{"T.DBF", "...."}, {"N.TMP", none}, {"N.DBF", none}}},
        {2, Outcome::AllLost, {{"T.DBF", "...."}, {"N.TMP", none}, {"N.DBF", none}}},
        {3, Outcome::AllKept, {{"T.DBF", "AB.."}, {"N.TMP", none}, {"N.DBF", none}}},
        {3, Outcome::AllLost, {{"T.DBF", "A..."}, {"N.TMP", none}, {"N.DBF", none}}},
        {4, Outcome::AllLost, {{"T.DBF", "A..."}, {"N.TMP", none}, {"N.DBF", none}}},
        {5, Outcome::AllKept, {{"T.DBF", "AB.."}, {"N.TMP", ""}, {"N.DBF", none}}},
        {6, Outcome::AllKept, {{"T.DBF", "AB.."}, {"N.TMP", none}, {"N.DBF", ""}}},
        {6, Outcome::AllLost, {{"T.DBF", "AB.."}, {"N.TMP", none}, {"N.DBF", none}}},
        {7, Outcome::AllLost, {{"T.DBF", "AB.."}, {"N.TMP", none}, {"N.DBF", none}}},
    };
    CrashFileSystem fs;  // one for all runs: settle() starts each afresh
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "crash at " << c.crashAt);
        TempDir dir;
        testsupport::writeFileBytes(dir / "T.DBF", "....");
        std::unique_ptr<db::File> f = fs.open(dir / "T.DBF", Mode::ReadWrite);
        const std::vector<std::function<void()>> steps = {
            [&] { f->writeAt(0, "A"); },        [&] { f->sync(); },
            [&] { f->writeAt(1, "B"); },        [&] { f->sync(); },
            [&] { fs.create(dir / "N.TMP"); },  [&] { fs.replace(dir / "N.TMP", dir / "N.DBF"); },
            [&] { fs.syncFolder(dir.path()); },
        };
        ASSERT_TRUE(f->tryLock(100, 1));
        fs.crashAt(c.crashAt);
        std::uint64_t done = 0;
        try {
            for (const auto& step : steps) {
                step();
                ++done;
            }
        } catch (const PowerFailure&) {
        }

        if (c.crashAt == 0) {
            EXPECT_EQ(done, steps.size());
            EXPECT_EQ(fs.events(), steps.size());
            EXPECT_FALSE(fs.crashed());
        } else {
            EXPECT_EQ(done + 1, c.crashAt);
            EXPECT_TRUE(fs.crashed());
            EXPECT_THROW(f->readAt(0, 1), PowerFailure);
            EXPECT_THROW(f->size(), PowerFailure);
            EXPECT_THROW(f->writeAt(0, "x"), PowerFailure);
            EXPECT_THROW(f->sync(), PowerFailure);
            EXPECT_THROW(f->tryLock(0, 1), PowerFailure);
            EXPECT_NO_THROW(f->unlock(100, 1));
            EXPECT_THROW(fs.open(dir / "T.DBF", Mode::Read), PowerFailure);
            EXPECT_THROW(fs.create(dir / "X.DBF"), PowerFailure);
            EXPECT_THROW(fs.replace(dir / "T.DBF", dir / "X.DBF"), PowerFailure);
            EXPECT_THROW(fs.remove(dir / "T.DBF"), PowerFailure);
            EXPECT_THROW(fs.syncFolder(dir.path()), PowerFailure);
            EXPECT_THROW(fs.freeSpace(dir.path()), PowerFailure);
            EXPECT_EQ(fs.events(), c.crashAt);  // nothing after the failure counts
            EXPECT_FALSE(std::filesystem::exists(dir / "X.DBF"));
        }

        fs.settle(c.outcome);
        for (const auto& [name, content] : c.expected)
            EXPECT_EQ(contentOf(dir / name), content) << name;
        EXPECT_THROW(f->readAt(0, 1), PowerFailure);  // a handle from before the power loss
    }
}

// After settling, the settled files are the durable state of the next run.
TEST(CrashFileSystem, SettleStartsANewRun) {
    TempDir dir;
    testsupport::writeFileBytes(dir / "T.DBF", "....");
    CrashFileSystem fs;
    fs.crashAt(2);
    auto f = openRw(dir / "T.DBF");
    f->writeAt(0, "A");
    EXPECT_THROW(f->writeAt(1, "B"), PowerFailure);
    fs.settle(Outcome::AllKept);

    EXPECT_FALSE(fs.crashed());
    EXPECT_EQ(fs.events(), 0u);
    auto again = openRw(dir / "T.DBF");
    again->writeAt(2, "C");
    again->writeAt(3, "D");  // event 2 again, no longer armed
    EXPECT_EQ(fs.events(), 2u);
    fs.settle(Outcome::AllLost);
    EXPECT_EQ(contentOf(dir / "T.DBF"), "AB..");
}

TEST(CrashFileSystem, IsCurrentWhileItLivesAndCanFakeFreeSpace) {
    TempDir dir;
    {
        CrashFileSystem fs;
        EXPECT_EQ(&db::FileSystem::current(), &fs);
        fs.setFreeSpace(123);
        EXPECT_EQ(db::FileSystem::current().freeSpace(dir.path()), 123u);
        fs.setFreeSpace(std::nullopt);
        EXPECT_NE(fs.freeSpace(dir.path()), 123u);  // the volume's own answer again
    }
    EXPECT_EQ(&db::FileSystem::current(), &db::FileSystem::system());
}

}  // namespace
