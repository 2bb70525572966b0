#pragma once
// A table's production index (.MDX) kept up to date while records are appended: the
// tags' keys compiled for the table, the index lock, the insertion planned in memory,
// the undo log, and the recovery of an update a crash interrupted. DbfTable::appendEncoded
// drives it through the steps written down in docs/dbase-files.md:
//
//     open (under the table's append locks) -> recover -> plan -> saveUndo
//     -> (memo values, records) -> writePages -> (count) -> finish

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ByteRangeLock.h"
#include "Bytes.h"
#include "EncodedRecord.h"
#include "File.h"
#include "MdxIndex.h"
#include "MdxUndoLog.h"
#include "TableInfo.h"
#include "TagKey.h"

namespace db {

class ProductionIndex {
  public:
    // Reads record recno of the table (the index's recovery reads the records it must key).
    using ReadRecord = std::function<Bytes(std::uint32_t recno)>;

    // Opens the index at path for the table described by table, takes its lock (waiting
    // as the table's locks do) and compiles every tag. Throws DbError naming the index,
    // the tag and the expression for a tag beyond the engine, DbError naming the index
    // when it is damaged or its lock stays busy.
    ProductionIndex(const std::filesystem::path& path, const TableInfo& table,
                    const std::string& tableName);
    ~ProductionIndex();
    ProductionIndex(const ProductionIndex&) = delete;
    ProductionIndex& operator=(const ProductionIndex&) = delete;

    // Completes an update an interrupted append left behind (its undo log), for a table
    // that now counts count records: the logged pages written back, then the keys of the
    // records counted since the logged count inserted (with an undo log of their own).
    // Nothing when there is no log. Throws DbError naming the log when a logged page holds
    // bytes neither the update nor the index before it had (another program changed it).
    void recover(std::uint32_t count, const ReadRecord& read);

    // Plans the keys of rows, to be appended as records first, first + 1, ...: computed
    // for every tag (FOR conditions honoured) and their insertion laid out in memory.
    // Nothing is written. Throws DbError for a key that cannot be made, or a tag whose
    // tree is not in the engine's key order.
    void plan(std::span<const EncodedRecord> rows, std::uint32_t first);
    // Writes the undo log of the planned change, for an index complete for indexedCount
    // records; on the disk when it returns.
    void saveUndo(std::uint32_t indexedCount);
    // Writes the planned pages into the index; synced.
    void writePages();
    // Removes the undo log once the table's new count is on the disk.
    void finish();

  private:
    // Plans, logs and writes the keys of records from..to (inclusive) read through read.
    void insertRecords(std::uint32_t from, std::uint32_t to, std::uint32_t indexedCount,
                       const ReadRecord& read);
    void planRecords(const std::vector<BytesView>& records, std::uint32_t first);
    // The entries of tag t for records (record numbers from first on), in the tag's order.
    MdxIndex::TagInsert keysOf(std::size_t t, const std::vector<BytesView>& records,
                               std::uint32_t first) const;
    std::string name() const;

    std::filesystem::path path_;
    std::unique_ptr<File> file_;  // the index, for its lock and the recovery's raw pages
    std::optional<ByteRangeLock> lock_;
    std::optional<MdxIndex> index_;
    std::vector<TagKey> keys_;  // one per tag of index_, in its order
    MdxUndoLog undo_;
    MdxChanges planned_;
};

}  // namespace db
