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
#include "ByteRangeLock.h"
#include "Bytes.h"
#include "EncodedRecord.h"
#include "File.h"
#include "TableInfo.h"
#include "Value.h"

namespace db {

class MemoFile;
class ProductionIndex;

class DbfTable {
  public:
    // ReadOnly: read. ReadWrite: also append (table and memo file written). Delete: also
    // mark records deleted (the table written, its memo file only read).
    enum class Access { ReadOnly, ReadWrite, Delete };
    // What marking one record deleted came to.
    enum class MarkOutcome {
        Marked,     // marked by this call
        Unchanged,  // already deleted, or no longer holding the expected bytes: left alone
        Busy,       // its record lock stayed busy past the lock timeout: left alone
    };
    // Called under the table's append locks before the first byte of an append is
    // written, with the record number the first appended row will get.
    using BeforeAppend = std::function<void(std::uint32_t firstRecno)>;

    // Opens fileName inside folder. fileName must be a plain file name (no folder part);
    // it is matched case-insensitively against the folder's entries, and so is the
    // memo file (.DBT) beside it. Throws DbError naming the file when it is missing,
    // unreadable, damaged, FoxPro, encrypted or of an unsupported version. ReadWrite
    // completes an index update an interrupted append left (see appendEncoded); Delete
    // runs requireIndexKeepsDeleted().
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

    // Records in the table now, deleted ones included: the header count, read afresh on
    // every call. Throws DbError naming the file when the file is too short to hold that
    // many records (the last one cut short, or records missing). Bytes after the last
    // record (with or without the 0x1A end mark) are allowed.
    std::uint32_t recordCount();

    // The header's record count and how many of those records lie wholly in the file,
    // read afresh, without refusing a short file: for showing what a damaged table still
    // holds (dbfdump). Everything else reads through recordCount().
    struct RecordsInFile {
        std::uint32_t counted = 0;  // the header's count
        std::uint32_t whole = 0;    // records wholly in the file, at most counted
    };
    RecordsInFile recordsInFile();
    // Throws the DbError recordCount() throws when records.whole < records.counted.
    void checkWhole(const RecordsInFile& records) const;

    // Reads every record from 1 to recordCount() once, sequentially, in large blocks,
    // and calls visit(recno, recordBytes) for each (recordBytes[0] is the delete flag).
    // visit returning false stops the scan. Memory stays bounded by the block size. The
    // blocks are read by two worker threads (ParallelScan); visit runs on the calling
    // thread, in record order, and must not read this table's file itself. Throws as
    // recordCount() does, before visiting anything, and throws DbError when the file
    // gets shorter while it is read (after visiting the records read before).
    void scan(const std::function<bool(std::uint32_t recno, BytesView record)>& visit);
    // scan(), visiting only the records filter keeps. filter runs on the worker threads,
    // both at once, so it must only read the record and data that stays unchanged.
    void scan(const std::function<bool(std::uint32_t recno, BytesView record)>& filter,
              const std::function<bool(std::uint32_t recno, BytesView record)>& visit);
    // scan() over records 1 to count only, count at most recordsInFile().whole: reads what
    // a damaged table still holds.
    void scanFirst(std::uint32_t count,
                   const std::function<bool(std::uint32_t recno, BytesView record)>& visit);

    // Reads record recno (1-based). Throws DbError when it lies past the end.
    Bytes readRecord(std::uint32_t recno);

    // Reads the records recnos lists, each from 1 to recordCount() (read once), and calls
    // visit(recno, recordBytes) for each, in the list's order. Records listed in ascending
    // order with few others between them are read together, in one read of at most a
    // scan block, so a sorted list costs about one read per cluster of records. Throws
    // DbError as readRecord() does for a record number out of range or cut short; the
    // records of the reads before may have been visited.
    void readRecords(std::span<const std::uint32_t> recnos,
                     const std::function<void(std::uint32_t recno, BytesView record)>& visit);

    // Decodes column index of a record read from this table. Blank values are null.
    // M, B and G read their content from the memo file; a pointer past its end, a
    // missing memo file or a damaged block throws DbError naming table and field.
    Value decode(std::size_t index, BytesView record);

    // Appends one record holding values (one per column, in column order; null for a
    // column left blank). Every value is encoded and checked against its column first:
    // a value that does not fit (text longer than the width in bytes, a number beyond
    // its width or decimals, a date out of range, a value of the wrong kind) throws
    // DbError naming the field, and nothing is written. Takes the append locks, re-reads
    // the header, writes memo blocks, the record, the end mark, the keys of the table's
    // production index (when its flag is set and its .MDX exists; a tag the engine cannot
    // keep refuses the append before anything is written), then count and date. Throws
    // DbError when a write fails.
    void append(const std::vector<Value>& values);

    // Appends rows (each as append() takes it) at the end of the table, in order, under
    // one hold of the append locks: every value of every row is checked first, and
    // nothing is written when one is refused. The steps are append()'s, once for all
    // rows: the new records' locks are taken as one range, the memo values written in
    // one hold of the memo file's lock, the records and the end mark in one write, then
    // the count and the date. Other programs see the count go from before to after in
    // one step; a failed write never leaves a row counted. Throws as append() does.
    void appendRows(const std::vector<std::vector<Value>>& rows);

    // Column bytes exactly as a record will hold them, per column (nullopt: encode the value).
    using ExactColumns = std::vector<std::optional<BytesView>>;
    // Encodes and checks values (as append() takes them) into the record append() would
    // write, kept in arena, without writing; a column exact gives bytes for takes them as
    // they are instead (its value is not looked at). Throws the DbError append() would for
    // a refused value.
    EncodedRecord encodeRecord(const std::vector<Value>& values, ByteArena& arena,
                               const ExactColumns* exact = nullptr) const;
    // Writes into out (to.length bytes) what copying raw, the bytes of column index in a
    // record of this table, into a column `to` of another table gives, value for value,
    // without making the value, where FieldCodec::copyExact can; false otherwise. Throws
    // DbError naming this table and the field as decode() does for a value it cannot read.
    bool copyColumnExact(std::size_t index, BytesView raw, const FieldDef& to, char* out) const;
    // Appends records made by encodeRecord() of this table, as appendRows() does (the
    // same locks, checks of the table and order of writes), and returns once they are on
    // the disk. before, when given, runs under the locks before the first write (an
    // exception from it stops the append with nothing written); beforeBytes is what it
    // writes on the table's volume (the batch's journal). Under the locks, once the
    // index's change is planned and before before runs, refuses rows when the volume has
    // no room for everything the append writes: beforeBytes, the records and their memo
    // blocks, the index's undo log and its new blocks. Nothing when rows is empty.
    void appendEncoded(std::span<const EncodedRecord> rows, const BeforeAppend& before = {},
                       std::uint64_t beforeBytes = 0);
    // Puts the blank form of every memo column into record (a record of this table), as
    // encodeRecord() leaves them until the memo values are written.
    void blankMemoPointers(Bytes& record) const;
    // Bytes rows take in the table and its memo file when appended.
    std::uint64_t appendedSize(std::span<const EncodedRecord> rows) const;
    // At most the bytes the memo file takes for values memo values holding contentBytes
    // in all, when appended (0 without a memo file).
    std::uint64_t memoSpaceBound(std::uint64_t contentBytes, std::uint64_t values) const;
    // The size of the table's memo file (0 without one): more than the content of all the
    // memo values its records point at.
    std::uint64_t memoFileSize() const;
    // At most the bytes an append of rows records takes on the volume for the table's
    // production index (its undo log and new blocks; ProductionIndex::spaceBound), read
    // now without locks: a check before a batch's first append. 0 when the header (as
    // read at open) flags no index or no .MDX lies beside the table. Throws DbError naming
    // the index when it cannot be read.
    std::uint64_t indexSpaceBound(std::size_t rows) const;
    // Throws DbError naming the table when its volume has less than needed bytes free: the
    // check an append makes, also for a batch about to append in several parts.
    void requireSpace(std::uint64_t needed) const;

    // What rebuildIndex() did.
    struct RebuiltIndex {
        std::string tableName;  // the table's file name, as found
        std::string indexName;  // the .MDX's file name
        std::uint32_t records = 0;
        std::vector<std::pair<std::string, std::uint64_t>> tagKeys;  // tag, keys it holds
        bool undoLogRemoved = false;  // a stale undo log (X.MDX.UNDO) was removed
    };
    // Rebuilds the production index of table fileName in folder (the .MDX beside it, found
    // ignoring case) from the table's records, as MdxRebuilder::rebuild does, under the
    // table's header and append locks and the index lock, whether or not header byte 28
    // flags the index. An update an interrupted append left is not completed first: the
    // index it was for is replaced, and its undo log removed. Throws DbError naming
    // the table when it cannot be opened for writing or has no .MDX beside it, or its
    // locks stay busy, and as MdxRebuilder::rebuild does.
    static RebuiltIndex rebuildIndex(const std::filesystem::path& folder,
                                     std::string_view fileName);

    // Checks that value would be accepted by append() for column index, without
    // writing. Throws the same DbError append() would, naming the field. Whether the memo
    // file can take memo content is asked of the file the first time only.
    void checkValue(std::size_t index, const Value& value) const;

    // Marks record recno deleted ('*'), under its record lock, after re-reading it.
    // When expected is given, the record is marked only if its bytes still equal
    // expected. Returns true when the record was marked by this call; false when it was
    // already deleted or no longer as expected. Never packs, never changes the count.
    bool markDeleted(std::uint32_t recno, std::optional<BytesView> expected = std::nullopt);

    // A record to mark deleted: its number and contentHash() of the bytes it must still hold.
    struct Expected {
        std::uint32_t recno = 0;
        std::uint64_t hash = 0;
    };
    // Whether a record, as read under its lock, may still be marked (beyond holding the
    // expected bytes).
    using StillWanted = std::function<bool(std::uint32_t recno, BytesView record)>;

    // Marks each listed record deleted as markDeleted(recno, expected) does, when it still
    // holds the bytes whose hash is given (and stillWanted, when given, accepts it), and
    // tells for each what came of it; a record
    // whose lock stays busy is left alone (Busy) and the others are still done. The
    // records are taken in runs of ascending record numbers, under one hold of the header
    // lock per run: one lock over the range of the run's record lock bytes when no other
    // holder has a lock in it (the unlisted records in between are then locked too, while
    // the run is marked), else each record's lock tried once; a record whose lock is busy
    // is then done alone, waiting for its lock as markDeleted does, while no other
    // record's lock is held. The marks are on the disk when it returns. Throws DbError
    // when the header lock stays busy or a read or write fails; records marked before
    // the error stay marked.
    std::vector<MarkOutcome> markDeletedAll(std::span<const Expected> records,
                                            const StillWanted& stillWanted = {});
    // markDeletedAll() for records given with the bytes they must still hold.
    std::vector<MarkOutcome> markDeletedAll(
        const std::vector<std::pair<std::uint32_t, BytesView>>& records);

    // A 64-bit hash of a record's bytes after its delete flag: what marking a record deleted
    // leaves unchanged. Records compared by it are taken as equal when the hashes are.
    static std::uint64_t contentHash(BytesView record);

    // Throws DbError naming the index and the tag when the table's production index has a
    // tag whose FOR condition uses DELETED(): marking a record deleted would have to take
    // its key out of that tag, which the engine does not do, and the index would be left
    // stale. Nothing when the header's production-index flag is clear or no .MDX lies
    // beside the table. open() runs it for Access::Delete.
    void requireIndexKeepsDeleted() const;

    // The delete flag (a record's first byte) of a live record and of a deleted one.
    static constexpr char kLiveFlag = ' ';
    static constexpr char kDeletedFlag = '*';

    // Whether record recno (its bytes, delete flag first) is live: kLiveFlag live,
    // kDeletedFlag deleted. Any other flag is damage (a record written over, or records
    // read some bytes off): throws DbError naming the table and the record. Whatever
    // decides to take or leave a record for being live or deleted asks here, so that no
    // damaged record is taken on a guess. Reads the one byte; safe from several threads.
    bool isLive(std::uint32_t recno, BytesView record) const {
        if (!record.empty() && record[0] == kLiveFlag) return true;
        if (!record.empty() && record[0] == kDeletedFlag) return false;
        refuseFlag(recno, record);
    }

    // What dBASE's DELETED() answers: whether the record's delete flag is kDeletedFlag
    // (any other byte, damage included, is not). For showing or keying a record as it is;
    // a decision to take or leave a record asks isLive().
    static bool isDeleted(BytesView record) { return !record.empty() && record[0] == kDeletedFlag; }

  private:
    friend class DbfAppendRun;
    // The header and append locks an append holds.
    struct AppendLocks {
        std::optional<ByteRangeLock> header;
        std::optional<ByteRangeLock> append;
    };

    DbfTable() = default;
    // open() without the steps that follow for ReadWrite and Delete.
    static std::unique_ptr<DbfTable> openFile(const std::filesystem::path& folder,
                                              std::string_view fileName, Access access);
    // Throws the DbError isLive() throws for record recno's flag.
    [[noreturn]] void refuseFlag(std::uint32_t recno, BytesView record) const;
    void appendAll(std::span<const std::vector<Value>> rows);
    // Reads record recno of a table of count records into r, as readRecord() does, and
    // returns r.
    const Bytes& readRecordOf(std::uint32_t recno, std::uint32_t count, Bytes& r);
    // The scan of records 1 to count (see scan()).
    void scanRecords(std::uint32_t count,
                     const std::function<bool(std::uint32_t recno, BytesView record)>& filter,
                     const std::function<bool(std::uint32_t recno, BytesView record)>& visit);
    // Where record recno (1-based) starts in the file.
    std::uint64_t recordOffset(std::uint32_t recno) const {
        return info_.headerLength + static_cast<std::uint64_t>(recno - 1) * info_.recordLength;
    }
    // The message of a header lock that stays busy: it names the header, whichever
    // record the lock was taken for.
    std::string headerBusy() const;
    // Throws DbError naming what (追加, 削除) when the table was opened read-only.
    void requireWritable(const char* what) const;

    // The steps of an append, in order (see docs/dbase-files.md).
    // Refuses rows of the wrong length and memo content without a memo file.
    void checkRows(std::span<const EncodedRecord> rows) const;
    // Takes the header lock and the append lock into locks, waiting while either is busy.
    void lockForAppend(AppendLocks& locks);
    // What the header says under the append locks.
    struct Rechecked {
        std::uint32_t count = 0;
        bool productionIndex = false;  // byte 28 set
    };
    // Re-reads the header under the locks; refuses a table whose structure changed or
    // whose count points past the end of its file.
    Rechecked recheckHeader();
    // Completes an index update an interrupted append left behind (its undo log beside the
    // .MDX), under the append locks: a table opened for appending starts from a complete
    // index even when it appends nothing.
    void completeIndexUpdate();
    // The production index to keep up to date when the header flags one and its .MDX
    // exists (locked, an interrupted update of it completed for a table of count
    // records), else null.
    std::unique_ptr<ProductionIndex> openIndex(bool flagged, std::uint32_t count);
    // Writes the rows' memo values (synced) and returns their first blocks, in row order.
    std::vector<std::uint32_t> writeMemos(std::span<const EncodedRecord> rows, std::uint32_t count);
    // Writes the rows after the count-th record, with their memo pointers, then the
    // end-of-file mark; synced.
    void writeRecords(std::span<const EncodedRecord> rows, const std::vector<std::uint32_t>& blocks,
                      std::uint32_t count);
    // Writes the new record count and today's date into the header; synced.
    void commitCount(std::uint32_t newCount);
    // The count after appending rows records to count; throws DbError when the table
    // cannot hold that many.
    std::uint32_t countAfter(std::uint32_t count, std::size_t rows) const;
    // The message of a new record's lock held by another program.
    std::string newRecordsBusy() const;
    // Visits records from..to (inclusive), in order, reading a block at a time
    // (DbfAppendRun's index keys). Throws as readRecords() does.
    void readRange(std::uint32_t from, std::uint32_t to,
                   const std::function<void(std::uint32_t recno, BytesView record)>& visit);
    // Whether no record of the first count points at memo block block or beyond.
    bool noRecordPointsFrom(std::uint32_t block, std::uint32_t count);

    // Marks record recno, waiting for its lock (see markDeleted); the mark is not synced.
    MarkOutcome markOne(std::uint32_t recno, std::optional<std::uint64_t> expected,
                        const StillWanted& stillWanted);
    // Marks record recno, whose lock is held and whose bytes are current, when it is live,
    // holds the bytes whose contentHash() is expected, and stillWanted accepts it.
    MarkOutcome markIfExpected(std::uint32_t recno, BytesView current,
                               std::optional<std::uint64_t> expected,
                               const StillWanted& stillWanted);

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
