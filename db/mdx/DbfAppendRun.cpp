#include "DbfAppendRun.h"

#include <system_error>
#include <utility>
#include <vector>

#include "ByteRangeLock.h"
#include "DbError.h"
#include "ProductionIndex.h"

namespace db {

DbfAppendRun::DbfAppendRun(DbfTable& table) : table_(table) {
    table_.requireWritable("追加");
    table_.lockForAppend(locks_);
    const auto [count, flagged] = table_.recheckHeader();
    first_ = count_ = count;
    index_ = table_.openIndex(flagged, count);
    if (index_) index_->saveLag(count);
    locks_.header->release();
}

DbfAppendRun::~DbfAppendRun() {
    if (writer_.joinable()) writer_.join();
}

void DbfAppendRun::append(std::span<const EncodedRecord> rows, const DbfTable::BeforeAppend& before,
                          std::uint64_t beforeBytes, bool inBackground) {
    wait();
    if (rows.empty()) return;
    table_.checkRows(rows);
    locks_.header.emplace(table_.file(), ByteRangeLock::kHeaderLock, 1,
                          table_.busyMessage(" のヘッダ"));
    // Nobody else appends while the run holds the append lock: a count that moved was
    // written by a program that does not take the locks.
    if (table_.recheckHeader().count != count_)
        throw table_.error("のレコード数が追加の間に他のプログラムで変更されました");
    const std::uint32_t newCount = table_.countAfter(count_, rows.size());
    table_.requireSpace(beforeBytes + table_.appendedSize(rows));
    partLocks_.emplace(table_.file(), ByteRangeLock::recordLock(newCount), rows.size(),
                       table_.busyMessage());
    locks_.header->release();

    if (before) before(count_ + 1);
    if (!inBackground) {
        write(rows, newCount);
        return;
    }
    try {
        writer_ = std::thread([this, rows, newCount] {
            try {
                write(rows, newCount);
            } catch (...) {
                failure_ = std::current_exception();
            }
        });
    } catch (const std::system_error&) {  // no thread to be had: written here
        write(rows, newCount);
    }
}

void DbfAppendRun::write(std::span<const EncodedRecord> rows, std::uint32_t newCount) {
    const std::vector<std::uint32_t> blocks = table_.writeMemos(rows, count_);
    table_.writeRecords(rows, blocks, count_);
    table_.commitCount(newCount);
    count_ = newCount;
}

void DbfAppendRun::wait() {
    if (writer_.joinable()) writer_.join();
    partLocks_.reset();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void DbfAppendRun::finish() {
    wait();
    if (index_) {
        index_->insertTagByTag(
            first_ + 1, count_,
            [&](std::uint32_t from, std::uint32_t to,
                const std::function<void(std::uint32_t, BytesView)>& visit) {
                table_.readRange(from, to, visit);
            },
            [&](std::uint64_t bytes) { table_.requireSpace(bytes); });
        index_->finish();
        index_.reset();
    }
    locks_.append.reset();
}

}  // namespace db
