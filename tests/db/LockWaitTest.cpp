// Waiting for a busy record lock must not hold up other programs: the header lock is let
// go while markDeleted waits.

#include <gtest/gtest.h>

#include "ByteRangeLock.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "File.h"
#include "ScopedLockWaitObserver.h"

using db::ByteRangeLock;

TEST(LockWait, DeleteWaitingForARecordLeavesTheHeaderLockFree) {
    testsupport::TempDir dir;
    testsupport::DbfBuilder(0x03, {{"ID", 'C', 4}}).record({"A1"}).write(dir / "T.DBF");
    auto other = db::FileSystem::current().open(dir / "T.DBF", db::FileSystem::Mode::ReadWrite);
    auto probe = db::FileSystem::current().open(dir / "T.DBF", db::FileSystem::Mode::ReadWrite);
    ASSERT_TRUE(other->tryLock(ByteRangeLock::recordLock(1), 1));
    auto table = db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadWrite);

    // Once the delete waits for record 1, another program takes the header lock (and lets
    // it go); then the record's holder lets the record go and the delete goes on.
    int waits = 0;
    bool headerFree = false;
    testsupport::ScopedLockWaitObserver whileWaiting([&] {
        if (waits++ > 0) return;
        headerFree = probe->tryLock(ByteRangeLock::kHeaderLock, 1);
        if (headerFree) probe->unlock(ByteRangeLock::kHeaderLock, 1);
        other->unlock(ByteRangeLock::recordLock(1), 1);
    });
    EXPECT_TRUE(table->markDeleted(1));
    EXPECT_EQ(waits, 1);
    EXPECT_TRUE(headerFree);
    EXPECT_TRUE(db::DbfTable::isDeleted(table->readRecord(1)));
}
