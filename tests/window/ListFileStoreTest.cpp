// The list file's save across a power loss: whenever the power fails, the file afterwards
// is the old one or the new one, whole; once the save has returned, it is the new one.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BookIdListFile.h"
#include "CrashFileSystem.h"
#include "DbfBuilder.h"
#include "ListFileStore.h"
#include "PowerFailureTrial.h"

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

    // Many torn disks at each event: the save is a few large writes, and how they tear
    // decides what the folder holds.
    testsupport::forEachPowerFailure(events, 22, [&](testsupport::PowerFailureTrial& trial) {
        testsupport::writeFileBytes(path, kOld);
        trial.interrupt([&] { window::ListFileStore::Save(path, entries); });
        const std::string after = testsupport::readFileBytes(path);
        EXPECT_TRUE(after == kOld || after == written) << "a half-written list file";
    });
}

}  // namespace
}  // namespace windowtest
