// Several writers at once: processes appending to one table, and the byte-range locks
// that keep them apart.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>

#include "ByteRangeLock.h"
#include "ChildProcess.h"
#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "File.h"
#include "RunOverlap.h"
#include "ScopedLockTimeout.h"

using db::DbfTable;

namespace {

TEST(ConcurrentAppend, TwoProcessesLoseNoRecordAndNoMemo) {
    constexpr int kEach = 200;
    for (char who : {'a', 'b'}) {
        // A child appends kEach records tagged `who` to the table in the folder it is given.
        if (auto folder = testsupport::ChildProcess::argumentFor(std::string("append-") + who)) {
            const std::filesystem::path path(std::u8string(folder->begin(), folder->end()));
            // The writer that writes a record first is held there until the other has met
            // its lock and waits.
            testsupport::RunOverlap overlap(path, "T.DBF");
            int status = 0;
            try {
                auto t = DbfTable::open(path, "T.DBF", DbfTable::Access::ReadWrite);
                for (int i = 0; i < kEach; ++i) {
                    // Memos of different lengths, so that blocks of both writers interleave.
                    const std::string memo(static_cast<std::size_t>(100 + i * 7), who);
                    t->append({db::Text{std::string(1, who)}, std::int64_t{i}, db::Text{memo}});
                }
            } catch (const std::exception& e) {
                std::cerr << "writer " << who << ": " << e.what() << '\n';  // shown by ctest
                status = 1;
            }
            overlap.runEnded();
            testsupport::ChildProcess::exit(status);
        }
    }
    testsupport::TempDir dir;
    testsupport::DbfBuilder(0x8B, {{"WHO", 'C', 1}, {"N", 'N', 5}, {"NOTE", 'M'}})
        .write(dir / "T.DBF");
    const std::u8string folder = dir.path().u8string();
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    for (char who : {'a', 'b'}) {
        children.push_back(std::make_unique<testsupport::ChildProcess>(
            std::string("append-") + who, std::string(folder.begin(), folder.end())));
    }
    for (auto& child : children) EXPECT_EQ(child->wait(), 0);
    EXPECT_TRUE(testsupport::RunOverlap::aRunWaited(dir.path()))
        << "the writers went one after the other";

    auto t = DbfTable::open(dir.path(), "T.DBF", DbfTable::Access::ReadOnly);
    ASSERT_EQ(t->recordCount(), 2u * kEach);
    std::map<std::pair<std::string, std::int64_t>, int> seen;
    t->scan([&](std::uint32_t, db::BytesView r) {
        const auto who = std::get<db::Text>(t->decode(0, r)).bytes;
        const auto n = std::get<std::int64_t>(t->decode(1, r));
        EXPECT_EQ(t->decode(2, r),
                  db::Value(db::Text{std::string(static_cast<std::size_t>(100 + n * 7), who[0])}));
        ++seen[{who, n}];
        return true;
    });
    EXPECT_EQ(seen.size(), 2u * kEach);
    const auto table = testsupport::readFileBytes(dir / "T.DBF");
    EXPECT_EQ(table.size(), 32 + 3 * 32 + 1 + 2u * kEach * 17 + 1);
    EXPECT_EQ(table.back(), '\x1A');
    // The memo file's next free block is its end: no block was written twice or lost.
    const auto memo = testsupport::readFileBytes(dir / "T.DBT");
    const auto next = static_cast<unsigned char>(memo[0]) | static_cast<unsigned char>(memo[1])
                                                                << 8;
    EXPECT_EQ(static_cast<std::size_t>(next) * 512, memo.size());
}

TEST(ConcurrentAppend, LocksOfOneProcessExcludeEachOtherPerHandle) {
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir / "T.DBF", "x");
    auto& fs = db::FileSystem::current();
    auto a = fs.open(dir / "T.DBF", db::FileSystem::Mode::ReadWrite);
    auto b = fs.open(dir / "T.DBF", db::FileSystem::Mode::ReadWrite);
    ASSERT_TRUE(a->tryLock(db::ByteRangeLock::kAppendLock, 1));
    EXPECT_FALSE(b->tryLock(db::ByteRangeLock::kAppendLock, 1));
    EXPECT_TRUE(b->tryLock(db::ByteRangeLock::kHeaderLock, 1));  // a different byte
    {
        auto c = fs.open(dir / "T.DBF", db::FileSystem::Mode::Read);  // opened and closed
    }
    EXPECT_FALSE(b->tryLock(db::ByteRangeLock::kAppendLock, 1));
    a->unlock(db::ByteRangeLock::kAppendLock, 1);
    EXPECT_TRUE(b->tryLock(db::ByteRangeLock::kAppendLock, 1));
}

TEST(ConcurrentAppend, BusyLocksEndInAClearErrorWithNothingWritten) {
    testsupport::TempDir dir;
    const auto p =
        testsupport::DbfBuilder(0x03, {{"A", 'C', 1}}).record({"x"}).write(dir / "MASTER.DBF");
    const auto before = testsupport::readFileBytes(p);
    auto other = db::FileSystem::current().open(p, db::FileSystem::Mode::ReadWrite);
    auto t = DbfTable::open(dir.path(), "MASTER.DBF", DbfTable::Access::ReadWrite);
    testsupport::ScopedLockTimeout shortWait(std::chrono::milliseconds(50));

    for (std::uint64_t byte : {db::ByteRangeLock::kAppendLock, db::ByteRangeLock::kHeaderLock}) {
        ASSERT_TRUE(other->tryLock(byte, 1));
        try {
            t->append({db::Text{"y"}});
            ADD_FAILURE() << "append went ahead while " << byte << " was locked";
        } catch (const db::DbError& e) {
            EXPECT_STREQ(e.what(), "表 MASTER.DBF は他の利用者が更新中です");
        }
        other->unlock(byte, 1);
    }
    ASSERT_TRUE(other->tryLock(db::ByteRangeLock::recordLock(1), 1));
    EXPECT_THROW(t->markDeleted(1), db::DbError);
    EXPECT_EQ(testsupport::readFileBytes(p), before);
    other->unlock(db::ByteRangeLock::recordLock(1), 1);
    EXPECT_TRUE(t->markDeleted(1));
}

}  // namespace
