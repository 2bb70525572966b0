#pragma once
// An open dBASE table (levels III+, IV, 5 and 7) with its memo file.
//
// The table is shared with other programs: nothing read from the header is trusted
// across operations. Every append re-reads the header under the table's locks, and
// the record count is read afresh each time it is asked for. Writes follow the order
// written down in docs/dbase-files.md.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ByteArena.h"
#include "Bytes.h"
#include "EncodedRecord.h"
#include "File.h"
#include "TableInfo.h"
#include "Value.h"

namespace db {

class MemoFile;

class DbfTable {
  public:
    enum class Access { ReadOnly, ReadWrite };

    // Opens fileName inside folder. fileName must be a plain file name (no folder part);
    // it is matched case-insensitively against the folder's entries, and so is the
    // memo file (.DBT) beside it. Throws DbError naming the file when it is missing,
    // unreadable, damaged, FoxPro, encrypted or of an unsupported version.
    static std::unique_ptr<DbfTable> open(const std::filesystem::path& folder,
                                          std::string_view fileName, Access access);
    ~DbfTable();

    const TableInfo& info() const { return info_; }
    const std::vector<FieldDef>& fields() const { return info_.fields; }
    // Index of the column named name (ASCII case-insensitive), or nullopt.
    std::optional<std::size_t> fieldIndex(std::string_view name) const;
    // The table's file name as found on disk (for messages), and its full path.
    std::string fileName() const;
    const std::filesystem::path& path() const { return path_; }

    // Records in the table now, deleted ones included: the header count, clamped to
    // what the file's size can hold. Read afresh on every call.
    std::uint32_t recordCount();

    // Reads every record from 1 to recordCount() once, sequentially, in large blocks,
    // and calls visit(recno, recordBytes) for each (recordBytes[0] is the delete flag).
    // visit returning false stops the scan. Memory stays bounded by the block size. The
    // blocks are read by two worker threads (ParallelScan); visit runs on the calling
    // thread, in record order, and must not read this table's file itself.
    void scan(const std::function<bool(std::uint32_t recno, BytesView record)>& visit);
    // scan(), visiting only the records filter keeps. filter runs on the worker threads,
    // both at once, so it must only read the record and data that stays unchanged.
    void scan(const std::function<bool(std::uint32_t recno, BytesView record)>& filter,
              const std::function<bool(std::uint32_t recno, BytesView record)>& visit);

    // Reads record recno (1-based). Throws DbError when it lies past the end.
    Bytes readRecord(std::uint32_t recno);

    // Decodes column index of a record read from this table. Blank values are null.
    // M, B and G read their content from the memo file; a pointer past its end, a
    // missing memo file or a damaged block throws DbError naming table and field.
    Value decode(std::size_t index, BytesView record);

    // Appends one record holding values (one per column, in column order; null for a
    // column left blank). Every value is encoded and checked against its column first:
    // a value that does not fit (text longer than the width in bytes, a number beyond
    // its width or decimals, a date out of range, a value of the wrong kind) throws
    // DbError naming the field, and nothing is written. Refuses a table whose
    // production-index flag is set while its .MDX exists. Takes the append locks,
    // re-reads the header, writes memo blocks, the record, the end mark, then count
    // and date. Throws DbError when a write fails.
    void append(const std::vector<Value>& values);

    // Appends rows (each as append() takes it) at the end of the table, in order, under
    // one hold of the append locks: every value of every row is checked first, and
    // nothing is written when one is refused. The steps are append()'s, once for all
    // rows: the new records' locks are taken as one range, the memo values written in
    // one hold of the memo file's lock, the records and the end mark in one write, then
    // the count and the date. Other programs see the count go from before to after in
    // one step; a failed write never leaves a row counted. Throws as append() does.
    void appendRows(const std::vector<std::vector<Value>>& rows);

    // Encodes and checks values (as append() takes them) into the record append() would
    // write, kept in arena, without writing. Throws the DbError append() would for a
    // refused value.
    EncodedRecord encodeRecord(const std::vector<Value>& values, ByteArena& arena) const;
    // Appends records made by encodeRecord() of this table, as appendRows() does (the
    // same locks, checks of the table and order of writes). Nothing when rows is empty.
    void appendEncoded(std::span<const EncodedRecord> rows);

    // Checks that value would be accepted by append() for column index, without
    // writing. Throws the same DbError append() would, naming the field. Whether the memo
    // file can take memo content is asked of the file the first time only.
    void checkValue(std::size_t index, const Value& value) const;

    // Marks record recno deleted ('*'), under its record lock, after re-reading it.
    // When expected is given, the record is marked only if its bytes still equal
    // expected. Returns true when the record was marked by this call; false when it was
    // already deleted or no longer as expected. Never packs, never changes the count.
    bool markDeleted(std::uint32_t recno, std::optional<BytesView> expected = std::nullopt);

    // Marks each listed record (record number, the bytes it must still hold) deleted as
    // markDeleted(recno, expected) does, in the order given, and returns for each whether
    // this call marked it. The records are taken in runs of ascending record numbers,
    // under one hold of the header lock per run: one lock over the range of the run's
    // record lock bytes when no other holder has a lock in it (the unlisted records in
    // between are then locked too, while the run is marked), else each record's lock
    // tried once; a record whose lock is busy is then done alone, waiting for its lock as
    // markDeleted does, while no other record's lock is held. Throws as markDeleted
    // does; records marked before the error stay marked.
    std::vector<bool> markDeletedAll(
        const std::vector<std::pair<std::uint32_t, BytesView>>& records);

    // Whether the record's delete flag is '*'.
    static bool isDeleted(BytesView record) { return !record.empty() && record[0] == '*'; }

  private:
    DbfTable() = default;
    void appendAll(std::span<const std::vector<Value>> rows);
    // Reads record recno of a table of count records into r, as readRecord() does, and
    // returns r.
    const Bytes& readRecordOf(std::uint32_t recno, std::uint32_t count, Bytes& r);

    std::filesystem::path path_;
    Access access_ = Access::ReadOnly;
    TableInfo info_;
    std::unique_ptr<File> file_;
    std::unique_ptr<MemoFile> memo_;        // null when the table has no memo columns or file
    std::filesystem::path memoPath_;        // where the memo file is or would be
    Bytes writeBuffer_;                     // the records of the last append, reused by the next
    mutable bool memoFileChecked_ = false;  // checkValue found the memo file appendable
};

}  // namespace db
