// Waiting for a busy record lock must not hold up other programs: the header lock is let
// go while markDeleted waits.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ByteRangeLock.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "File.h"

using db::ByteRangeLock;

TEST(LockWait, DeleteWaitingForARecordLeavesTheHeaderLockFree) {
    testsupport::TempDir dir;
    testsupport::DbfBuilder(0x03, {{"ID", 'C', 4}}).record({"A1"}).write(dir / "T.DBF");
    auto other = db::FileSystem::current().open(dir / "T.DBF", db::FileSystem::Mode::ReadWrite);
    auto probe = db::FileSystem::current().open(dir / "T.DBF", db::FileSystem::Mode::ReadWrite);
    ASSERT_TRUE(other->tryLock(ByteRangeLock::recordLock(1), 1));

    auto table = db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadWrite);
    bool marked = false;
    std::thread deleter([&] { marked = table->markDeleted(1); });

    // While the delete waits, another program can still take the header lock.
    bool headerFree = false;
    for (int i = 0; i < 50 && !headerFree; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (probe->tryLock(ByteRangeLock::kHeaderLock, 1)) {
            probe->unlock(ByteRangeLock::kHeaderLock, 1);
            headerFree = i >= 5;  // asked again after the delete has surely started waiting
        }
    }
    other->unlock(ByteRangeLock::recordLock(1), 1);
    deleter.join();
    EXPECT_TRUE(headerFree);
    EXPECT_TRUE(marked);
    EXPECT_TRUE(db::DbfTable::isDeleted(table->readRecord(1)));
}
