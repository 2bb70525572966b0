// Waiting for a busy record lock must not hold up other programs: the header lock is let
// go while markDeleted waits. A header lock that stays busy is reported as the header's.

#include <gtest/gtest.h>

#include "ByteRangeLock.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "File.h"
#include "ScopedLockTimeout.h"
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

// Another program holds the header lock past the timeout: the delete names the header,
// not the record it was about to lock, and marks nothing.
TEST(LockWait, ABusyHeaderLockIsReportedAsTheHeader) {
    testsupport::TempDir dir;
    testsupport::DbfBuilder(0x03, {{"ID", 'C', 4}})
        .record({"A1"})
        .record({"B2"})
        .write(dir / "T.DBF");
    auto other = db::FileSystem::current().open(dir / "T.DBF", db::FileSystem::Mode::ReadWrite);
    ASSERT_TRUE(other->tryLock(ByteRangeLock::kHeaderLock, 1));
    auto table = db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::Delete);
    const std::string before = testsupport::readFileBytes(dir / "T.DBF");
    const auto record2 = table->readRecord(2);
    testsupport::ScopedLockTimeout shortWait(std::chrono::milliseconds(50));
    const char* busy = "表 T.DBF のヘッダは他の利用者が更新中です";
    testsupport::expectThrowsWith([&] { table->markDeletedAll({{2, record2}}); }, busy);
    testsupport::expectThrowsWith([&] { table->markDeleted(2); }, busy);
    EXPECT_EQ(testsupport::readFileBytes(dir / "T.DBF"), before);
}
