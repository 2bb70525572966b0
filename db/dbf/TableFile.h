#pragma once
// A dBASE table file (levels III+, IV, 5 and 7) with its memo file: reading it, the steps
// of an append, and marking records deleted. It knows nothing of indexes: DbfTable keeps
// a table's production index over these steps.
//
// The table is shared with other programs: nothing read from the header is trusted
// across operations. An append re-reads the header under the table's locks, and the
// record count is read afresh each time it is asked for. Writes follow the order written
// down in docs/dbase-files.md.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ByteArena.h"
#include "ByteRangeLock.h"
#include "Bytes.h"
#include "DbError.h"
#include "EncodedRecord.h"
#include "File.h"
#include "TableInfo.h"
#include "Value.h"

namespace db {

class MemoFile;

class TableFile {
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

    // Opens fileName inside folder. fileName must be a plain file name (no folder part);
    // it is matched case-insensitively against the folder's entries, and so is the
    // memo file (.DBT) beside it. Throws DbError naming the file when it is missing,
    // unreadable, damaged, FoxPro, encrypted or of an unsupported version.
    TableFile(const std::filesystem::path& folder, std::string_view fileName, Access access);
    TableFile(const TableFile&) = delete;
    TableFile& operator=(const TableFile&) = delete;
    virtual ~TableFile();

    const TableInfo& info() const { return info_; }
    const std::vector<FieldDef>& fields() const { return info_.fields; }
    // Index of the column named name (ASCII case-insensitive), or nullopt.
    std::optional<std::size_t> fieldIndex(std::string_view name) const;
    // The table's file name as found on disk (for messages), and its full path.
    std::string fileName() const;
    const std::filesystem::path& path() const { return path_; }

    // The error "表 <file name> <rest>", the form of every message about this table.
    DbError error(std::string_view rest) const;
    // The message of a lock held by another program: "表 <file name><part>は他の利用者が
    // 更新中です", part naming what is locked with its spaces (" のヘッダ", " のレコード 5 ").
    std::string busyMessage(std::string_view part = " ") const;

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

    // Checks that value would be accepted by an append for column index, without
    // writing. Throws the same DbError the append would, naming the field. Whether the
    // memo file can take memo content is asked of the file the first time only.
    void checkValue(std::size_t index, const Value& value) const;

    // Column bytes exactly as a record will hold them, per column (nullopt: encode the value).
    using ExactColumns = std::vector<std::optional<BytesView>>;
    // Encodes and checks values (one per column, in column order; null for a column left
    // blank) into the record an append would write, kept in arena, without writing; a
    // column exact gives bytes for takes them as they are instead (its value is not
    // looked at). A value that does not fit (text longer than the width in bytes, a
    // number beyond its width or decimals, a date out of range, a value of the wrong
    // kind) throws DbError naming the field.
    EncodedRecord encodeRecord(const std::vector<Value>& values, ByteArena& arena,
                               const ExactColumns* exact = nullptr) const;
    // Writes into out (to.length bytes) what copying raw, the bytes of column index in a
    // record of this table, into a column `to` of another table gives, value for value,
    // without making the value, where FieldCodec::copyExact can; false otherwise. Throws
    // DbError naming this table and the field as decode() does for a value it cannot read.
    bool copyColumnExact(std::size_t index, BytesView raw, const FieldDef& to, char* out) const;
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
    // Throws DbError naming the table when its volume has less than needed bytes free: the
    // check an append makes, also for a batch about to append in several parts. purpose
    // follows the table's name in the message ("表 T.DBF に追加する N バイトを書き込むには
    // ディスクの空きが足りません (空き M バイト)" by default).
    void requireSpace(std::uint64_t needed, std::string_view purpose = "に追加する") const;

    // Marks record recno deleted ('*'), under its record lock, after re-reading it.
    // When expected is given, the record is marked only if its bytes still equal
    // expected. Returns true when the record was marked by this call; false when it was
    // already deleted or no longer as expected. Never packs, never changes the count.
    // Virtual: a table that keeps an index (DbfTable) changes its keys with the mark.
    virtual bool markDeleted(std::uint32_t recno, std::optional<BytesView> expected = std::nullopt);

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
    // tells for each what came of it. A record whose lock stays busy is left alone (Busy)
    // and the others are still done. Records in ascending runs are locked and marked
    // together (docs/dbase-files.md, "Marking records deleted"). The marks are on the
    // disk when it returns. Throws DbError when the header lock stays busy or a read or
    // write fails; records marked before the error stay marked.
    virtual std::vector<MarkOutcome> markDeletedAll(std::span<const Expected> records,
                                                    const StillWanted& stillWanted = {});
    // Clears the delete flag of each listed record (dBASE's RECALL) that is deleted and
    // still holds the bytes whose hash is given (and stillWanted, when given, accepts it),
    // with the locks, runs and sync of markDeletedAll(); Marked tells a record recalled by
    // this call, Unchanged one live already or changed. Throws as markDeletedAll() does.
    // Virtual: a table that keeps an index (DbfTable) gives keys back with the recall.
    virtual std::vector<MarkOutcome> recallAll(std::span<const Expected> records,
                                               const StillWanted& stillWanted = {});

    // markDeletedAll() for records given with the bytes they must still hold.
    std::vector<MarkOutcome> markDeletedAll(
        const std::vector<std::pair<std::uint32_t, BytesView>>& records);

    // A 64-bit hash of a record's bytes after its delete flag: what marking a record deleted
    // leaves unchanged. Records compared by it are taken as equal when the hashes are.
    static std::uint64_t contentHash(BytesView record);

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

  protected:
    // The steps of an append, for a writer that keeps the table's index between them
    // (DbfTable, DbfAppendRun), in the order docs/dbase-files.md writes down.

    // The header and append locks an append holds.
    struct AppendLocks {
        std::optional<ByteRangeLock> header;
        std::optional<ByteRangeLock> append;
    };
    // What the header says under the append locks.
    struct Rechecked {
        std::uint32_t count = 0;
        bool productionIndex = false;  // byte 28 set
    };

    File& file() { return *file_; }
    Access access() const { return access_; }
    // Throws DbError naming what (追加, 削除) when the table was opened read-only.
    void requireWritable(const char* what) const;
    // Refuses rows of the wrong length and memo content without a memo file.
    void checkRows(std::span<const EncodedRecord> rows) const;
    // Takes the header lock and the append lock into locks, waiting while either is busy.
    void lockForAppend(AppendLocks& locks);
    // Re-reads the header under the locks; refuses a table whose structure changed or
    // whose count points past the end of its file.
    Rechecked recheckHeader();
    // The count after appending rows records to count; throws DbError when the table
    // cannot hold that many.
    std::uint32_t countAfter(std::uint32_t count, std::size_t rows) const;
    // Writes the rows' memo values (synced) and returns their first blocks, in row order.
    std::vector<std::uint32_t> writeMemos(std::span<const EncodedRecord> rows, std::uint32_t count);
    // Writes the rows after the count-th record, with their memo pointers, then the
    // end-of-file mark; synced.
    void writeRecords(std::span<const EncodedRecord> rows, const std::vector<std::uint32_t>& blocks,
                      std::uint32_t count);
    // Writes the new record count and today's date into the header; synced.
    void commitCount(std::uint32_t newCount);

    // Reads record recno of a table of count records into r, as readRecord() does, and
    // returns r.
    const Bytes& readRecordOf(std::uint32_t recno, std::uint32_t count, Bytes& r);
    // Visits records from..to (inclusive), in order, reading a block at a time. Throws as
    // readRecords() does.
    void readRange(std::uint32_t from, std::uint32_t to,
                   const std::function<void(std::uint32_t recno, BytesView record)>& visit);

  private:
    // The locks of one run of records being marked: the run's whole range, or each
    // record's own.
    struct RunLocks;

    // Opens the memo file beside the table in mode, when the table has memo columns and
    // the file exists (memoPath_ names where it is or would be).
    void openMemo(FileSystem::Mode mode);
    // The refusal of memo content for a table whose memo file is missing.
    DbError noMemoFile() const;
    // Throws the DbError isLive() throws for record recno's flag.
    [[noreturn]] void refuseFlag(std::uint32_t recno, BytesView record) const;
    // The scan of records 1 to count (see scan()).
    void scanRecords(std::uint32_t count,
                     const std::function<bool(std::uint32_t recno, BytesView record)>& filter,
                     const std::function<bool(std::uint32_t recno, BytesView record)>& visit);
    // Where record recno (1-based) starts in the file.
    std::uint64_t recordOffset(std::uint32_t recno) const {
        return info_.headerLength + static_cast<std::uint64_t>(recno - 1) * info_.recordLength;
    }
    // The highest memo block a record of the first count points at (deleted ones included),
    // nullopt when none does; with lastOnly, of the last 256 of them alone.
    std::optional<std::uint32_t> highestMemoBlock(std::uint32_t count, bool lastOnly);
    // Whether the locks of records 1 to count are all free now (tried once, let go at once).
    bool noRecordLocked(std::uint32_t count);

    // The steps of marking records deleted.
    // markDeletedAll() and recallAll(): writes flag into each listed record that holds the
    // other flag (and the expected bytes), in locked runs, then syncs.
    std::vector<MarkOutcome> setFlagAll(std::span<const Expected> records,
                                        const StillWanted& stillWanted, char flag);
    // Throws DbError for a record number 0 among records.
    void requireRecordNumbers(std::span<const Expected> records) const;
    // The end of the run that starts at records[next]: up to kMarkRun records in
    // ascending order.
    static std::size_t runEnd(std::span<const Expected> records, std::size_t next);
    // Locks the run records[next..end) under one hold of the header lock: its whole range
    // when nobody holds a lock in it, else each record's lock up to the first busy one
    // (end is then moved back to it).
    void lockRun(std::span<const Expected> records, std::size_t next, std::size_t& end,
                 RunLocks& locks);
    // Writes flag into the locked run records[next..end) (read together), letting each
    // single lock go once its record is done.
    void markRun(std::span<const Expected> records, std::size_t next, std::size_t end,
                 RunLocks& locks, const StillWanted& stillWanted, char flag,
                 std::vector<MarkOutcome>& outcomes);
    // Writes flag into record recno, waiting for its lock (see markDeleted); not synced.
    MarkOutcome markOne(std::uint32_t recno, std::optional<std::uint64_t> expected,
                        const StillWanted& stillWanted, char flag);
    // Writes flag into record recno, whose lock is held and whose bytes are current, when
    // it holds the other flag, the bytes whose contentHash() is expected, and stillWanted
    // accepts it.
    MarkOutcome markIfExpected(std::uint32_t recno, BytesView current,
                               std::optional<std::uint64_t> expected,
                               const StillWanted& stillWanted, char flag);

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
