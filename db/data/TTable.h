#pragma once
// A dBASE table opened by file name through the alias DatabaseName, with declared
// field objects bound by name on Open. Append starts an empty record in memory; Post
// writes it; Close or destruction drops a record that was not posted.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DbfAppendRun.h"
#include "DbfTable.h"
#include "TDataSet.h"

namespace db {

enum class TTableType { ttDefault, ttDBase };

class TTable : public TDataSet {
  public:
    explicit TTable(TComponent* owner);
    ~TTable() override;

    std::string TableName;  // a plain file name inside the register folder
    TTableType TableType = TTableType::ttDBase;
    // Open for reading only: nothing is written, not even an interrupted index update
    // completed. Post with CachedUpdates still encodes and checks records; writing them
    // (Post without caching, ApplyUpdates) is refused. Set while closed.
    bool ReadOnly = false;

    // Resolves the alias, opens the table for shared reading and writing (reading only
    // with ReadOnly), and binds
    // every declared field to its column. Throws DbError, leaving the table closed,
    // when the alias or the file is refused, a declared field has no column (field not
    // found, naming the field) or its column is of another kind (type mismatch, naming
    // the field and both kinds).
    void Open() override;
    // Drops an unposted record and the records kept by Post, and closes the file.
    void Close() override;

    // Starts a new record at the end with every field null. Nothing is written.
    // Throws DbError when the table is closed. A pending record is dropped first.
    void Append();
    // Writes the pending record (columns without a declared field are left blank).
    // Throws DbError when there is none or the table refuses it; the record then stays
    // pending and unwritten.
    void Post();
    // True between Append and a successful Post.
    bool Editing() const { return pending_.has_value(); }

    // While true, Post encodes the record as it will be written and keeps it in memory,
    // in order, instead of writing it: a value the table refuses throws from Post, as
    // without caching. ApplyUpdates writes the kept records (DbfTable::appendEncoded);
    // the checks of the table as a whole (its index, its memo file) run then.
    bool CachedUpdates = false;
    // Writes the oldest kept records, at most limit of them, in one append, then forgets
    // them; returns how many were written (0 when none is kept). Throws DbError when the
    // table refuses them; they then stay kept and unwritten.
    // before, when given, runs under the table's append locks before the first byte is
    // written, with the record number the first of them gets (DbfTable::BeforeAppend);
    // beforeBytes is what it writes on the table's volume, counted with the append's own
    // bytes when the free space is checked (DbfTable::appendEncoded).
    std::size_t ApplyUpdates(std::size_t limit = SIZE_MAX,
                             const DbfTable::BeforeAppend& before = {},
                             std::uint64_t beforeBytes = 0);
    // At most the bytes the table's production index takes when rows records are
    // appended (DbfTable::indexSpaceBound); 0 without an index. Throws DbError when the
    // table is closed or the index cannot be read.
    std::uint64_t IndexSpaceBound(std::size_t rows) const;
    // From now on, until FinishAppendRun, ApplyUpdates appends under one hold of the
    // table's append locks, its production index given the keys of all those records at
    // the end (DbfAppendRun): for more records than the cache holds at once. Throws
    // DbError as an append does before its first write.
    void BeginAppendRun();
    // Ends the run BeginAppendRun began: the index gets its keys, the locks are let go.
    // Nothing when no run was begun. Throws DbError as an append does (for the last part,
    // which may still have been being written) or as the index's update does.
    void FinishAppendRun();
    // Leaves the run BeginAppendRun began without giving the index its keys (the next
    // append does), once its last part is written or has failed: "" or what that part's
    // writing threw. For a run stopped by another error. Nothing when no run was begun.
    std::string AbandonAppendRun();
    // Forgets the kept records without writing them (their memory is kept for the next).
    void CancelUpdates();
    // Records kept by Post and not yet written.
    std::size_t UpdatesPending() const { return cached_.size() - applied_; }
    // The bytes of the i-th record kept and not yet written (i < UpdatesPending()), memo
    // pointers still blank.
    BytesView PendingUpdate(std::size_t i) const { return cached_.at(applied_ + i).record; }
    // The record the last Post kept, memo pointers still blank, with its memo content.
    // Throws DbError when no record is kept.
    const EncodedRecord& LastUpdate() const;
    // Forgets the record the last Post kept without writing it (nothing when none is kept).
    void DropLastUpdate();

  protected:
    Value ColumnValue(std::size_t column) const override;
    void SetColumnValue(std::size_t column, Value value) override;
    DbfTable* BoundTable() const override;
    // Taken while CachedUpdates is set (the record is encoded when posted); otherwise the
    // value is set as usual.
    bool SetColumnBytes(std::size_t column, BytesView bytes) override;
    std::string DisplayName() const override;

  private:
    std::unique_ptr<DbfTable> table_;
    std::unique_ptr<DbfAppendRun> run_;  // while a run of appends is under way (on table_)
    std::optional<std::vector<Value>> pending_;
    // Columns of the pending record set as bytes (SetColumnBytes), in exactBytes_.
    DbfTable::ExactColumns exact_;
    Bytes exactBytes_;
    std::vector<EncodedRecord> cached_;  // posted while CachedUpdates; from applied_ on unwritten
    std::size_t applied_ = 0;
    ByteArena cachedBytes_;  // the records of cached_
    // During a run of appends: the part run_ may still be writing in the background, and
    // its records (cached_ and cachedBytes_ change places with them once handed over).
    std::vector<EncodedRecord> writing_;
    ByteArena writingBytes_;
};

}  // namespace db
