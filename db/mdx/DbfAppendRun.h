#pragma once
// Appends to one table made under one hold of its append locks, for a writer with more rows
// than it keeps in memory at once. Each part is appended as DbfTable::appendEncoded appends
// rows (the caller's step before its first byte, memo values, records, then the count),
// but the production index gets the keys of all the parts at the end, one tag after
// another (ProductionIndex::insertTagByTag): each of a tag's leaves is written once however
// many parts there are, where an update per part would write the leaves its keys reach
// again for every part. Until then the index's undo log names the count it is complete
// for, so a run stopped anywhere is completed by the next append as an interrupted append
// is. Other programs wait for the append lock meanwhile; readers see the index lag the
// count. Write order: docs/dbase-files.md.

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <thread>

#include "ByteRangeLock.h"
#include "DbfTable.h"
#include "EncodedRecord.h"

namespace db {

class ProductionIndex;

class DbfAppendRun {
  public:
    // Takes table's append locks (waiting as an append does), completes an index update an
    // interrupted append left, and, when the table keeps a production index, writes its
    // undo log for the count now. Throws DbError as appendEncoded() does before its first
    // write: a table opened read-only, locks that stay busy, an index the engine cannot
    // keep (checked by compiling its tags).
    explicit DbfAppendRun(DbfTable& table);
    // Waits for a part still being written, then lets the locks go; an index not yet
    // given the keys (finish() not reached) gets them at the next append. A failure of
    // that last part is not thrown from here: the run is being left for another error
    // (callers that want it call wait() first), and what reached the disk is completed by
    // the next run as any interrupted append is.
    ~DbfAppendRun();
    DbfAppendRun(const DbfAppendRun&) = delete;
    DbfAppendRun& operator=(const DbfAppendRun&) = delete;

    // Appends rows as appendEncoded() does (before and beforeBytes too), the index aside.
    // First waits for the part before (see wait()). The checks, the locks and before run
    // here; then the memo values, the records and the count are written and synced, here
    // or, inBackground, on a thread of the run's own while the caller goes on (making the
    // next part): rows must then stay as they are until the next call of append(),
    // wait() or finish(). The system calls are the same, in the same order, either way.
    // Nothing for no rows.
    void append(std::span<const EncodedRecord> rows, const DbfTable::BeforeAppend& before,
                std::uint64_t beforeBytes, bool inBackground = false);
    // Waits until the part being written in the background (if any) is on the disk and
    // counted; throws what its writing threw.
    void wait();
    // Waits (as wait()), gives the index the keys of every record the run appended
    // (checking the free space for each tag's pages and log first), removes its undo
    // log, and lets the locks go.
    void finish();

  private:
    // Writes a part's memo values, records and count (the last steps of append()).
    void write(std::span<const EncodedRecord> rows, std::uint32_t newCount);

    DbfTable& table_;
    DbfTable::AppendLocks locks_;
    std::unique_ptr<ProductionIndex> index_;  // null without a production index
    std::uint32_t first_ = 0;                 // the count when the run began
    std::uint32_t count_ = 0;                 // the count once the part written is counted
    std::optional<ByteRangeLock> partLocks_;  // the new records' locks, while they are written
    std::thread writer_;                      // writing a part in the background
    std::exception_ptr failure_;              // what writer_ threw
};

}  // namespace db
