// The list file's save across a power loss: whenever the power fails, the file afterwards
// is the old one or the new one, whole; once the save has returned, it is the new one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BookIdListFile.h"
#include "CrashFileSystem.h"
#include "DbfBuilder.h"
#include "ListFileStore.h"

namespace windowtest {
namespace {

using testsupport::CrashFileSystem;

const std::string kOld = "OLD1\r\nOLD2\r\n";

// Enough entries to span several disk sectors, so that a write can be torn.
std::vector<std::string> ManyEntries() {
    std::vector<std::string> entries;
    entries.reserve(300);
    for (int i = 0; i < 300; ++i) entries.push_back("V" + std::to_string(10000000 + i));
    return entries;
}

TEST(ListFileStoreTest, APowerLossLeavesTheOldFileOrTheNewOneWhole) {
    testsupport::TempDir dir;
    const auto path = dir / "list.csv";
    const auto entries = ManyEntries();
    const std::string written = idlist::BookIdListFile::Format(entries);

    std::uint64_t events = 0;
    {
        testsupport::writeFileBytes(path, kOld);
        CrashFileSystem fs;
        window::ListFileStore::Save(path, entries);
        events = fs.events();
        // Returned means durable: even if every unsynced change is lost now.
        fs.settle(CrashFileSystem::Outcome::AllLost);
        EXPECT_EQ(testsupport::readFileBytes(path), written);
    }
    ASSERT_GT(events, 0U);

    using Outcome = CrashFileSystem::Outcome;
    for (std::uint64_t n = 1; n <= events; ++n) {
        for (std::uint64_t seed = 0; seed < 24; ++seed) {
            const Outcome outcome = seed == 0   ? Outcome::AllLost
                                    : seed == 1 ? Outcome::AllKept
                                                : Outcome::Torn;
            SCOPED_TRACE("power fails at event " + std::to_string(n) + ", seed " +
                         std::to_string(seed));
            testsupport::writeFileBytes(path, kOld);
            CrashFileSystem fs;
            fs.crashAt(n);
            EXPECT_THROW(window::ListFileStore::Save(path, entries), CrashFileSystem::PowerFailure);
            fs.settle(outcome, seed);
            const std::string after = testsupport::readFileBytes(path);
            EXPECT_TRUE(after == kOld || after == written) << "a half-written list file";
        }
    }
}

}  // namespace
}  // namespace windowtest
