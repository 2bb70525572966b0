#pragma once
// An open dBASE table that keeps its production index (.MDX): the table file (TableFile:
// reading, the steps of an append, marking records deleted) with the index given the keys
// of every record appended, in the write order of docs/dbase-files.md.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "EncodedRecord.h"
#include "TableFile.h"
#include "Value.h"

namespace db {

class ProductionIndex;

class DbfTable : public TableFile {
  public:
    // Called under the table's append locks before the first byte of an append is
    // written, with the record number the first appended row will get.
    using BeforeAppend = std::function<void(std::uint32_t firstRecno)>;

    // Opens fileName inside folder as TableFile does. ReadWrite completes an index update
    // an interrupted append left (see appendEncoded); Delete runs requireIndexKeepsDeleted().
    static std::unique_ptr<DbfTable> open(const std::filesystem::path& folder,
                                          std::string_view fileName, Access access);
    ~DbfTable() override;

    // Appends one record holding values (one per column, in column order; null for a
    // column left blank). Every value is encoded and checked against its column first
    // (encodeRecord), and nothing is written when one is refused. Takes the append locks,
    // re-reads the header, writes memo blocks, the record, the end mark, the keys of the
    // table's production index (when its flag is set and its .MDX exists; a tag the
    // engine cannot keep refuses the append before anything is written), then count and
    // date. Throws DbError when a write fails.
    void append(const std::vector<Value>& values);

    // Appends rows (each as append() takes it) at the end of the table, in order, under
    // one hold of the append locks: every value of every row is checked first, and
    // nothing is written when one is refused. The steps are append()'s, once for all
    // rows: the new records' locks are taken as one range, the memo values written in
    // one hold of the memo file's lock, the records and the end mark in one write, then
    // the count and the date. Other programs see the count go from before to after in
    // one step; a failed write never leaves a row counted. Throws as append() does.
    void appendRows(const std::vector<std::vector<Value>>& rows);

    // Appends records made by encodeRecord() of this table, as appendRows() does (the
    // same locks, checks of the table and order of writes), and returns once they are on
    // the disk. before, when given, runs under the locks before the first write (an
    // exception from it stops the append with nothing written); beforeBytes is what else
    // must fit on the table's volume: what before writes (the batch's journal) and room
    // kept for writes that follow (the batch's delete). Under the locks, once the
    // index's change is planned and before before runs, refuses rows when the volume has
    // no room for everything the append writes: beforeBytes, the records and their memo
    // blocks, the index's undo log and its new blocks. Nothing when rows is empty.
    void appendEncoded(std::span<const EncodedRecord> rows, const BeforeAppend& before = {},
                       std::uint64_t beforeBytes = 0);

    // At most the bytes an append of rows records takes on the volume for the table's
    // production index (its undo log and new blocks; ProductionIndex::spaceBound), read
    // now without locks: a check before a batch's first append. 0 when the header (as
    // read at open) flags no index or no .MDX lies beside the table. Throws DbError naming
    // the index when it cannot be read.
    std::uint64_t indexSpaceBound(std::size_t rows) const;
    // At most the bytes marking records records deleted takes on the volume for the
    // table's production index (its undo logs and the blocks keys given back add;
    // ProductionIndex::markingSpaceBound), read now without locks: a check before a
    // batch's first write. 0 when no tag's FOR condition uses DELETED() (the index is then
    // not written). Throws DbError as requireIndexKeepsDeleted() does for a FOR condition
    // it cannot read, and naming the index when it cannot be read.
    std::uint64_t deleteSpaceBound(std::size_t records) const;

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

    // Marks record recno deleted as TableFile::markDeleted does; when a tag of the
    // production index has a FOR condition that uses DELETED(), under the index lock and
    // the table's append lock, with the tag's keys changed as docs/dbase-files.md
    // ("Deleting") writes down. Throws as TableFile::markDeleted does, and DbError as an
    // append does for an index it cannot keep or whose interrupted update it cannot complete.
    bool markDeleted(std::uint32_t recno,
                     std::optional<BytesView> expected = std::nullopt) override;
    // TableFile::markDeletedAll, keeping the index as markDeleted() does.
    std::vector<MarkOutcome> markDeletedAll(std::span<const Expected> records,
                                            const StillWanted& stillWanted = {}) override;
    using TableFile::markDeletedAll;
    // TableFile::recallAll, giving each recalled record back its keys in every tag whose FOR
    // condition uses DELETED() (docs/dbase-files.md, "Recalling"), under the locks and
    // with the undo log of markDeletedAll(). Refused before anything is written as a
    // delete is (requireIndexKeepsDeleted) and for a key a record would have live that
    // cannot be made.
    std::vector<MarkOutcome> recallAll(std::span<const Expected> records,
                                       const StillWanted& stillWanted = {}) override;

    // Throws DbError naming the index and the tag when marking records deleted would need
    // keys the engine cannot keep: a tag whose FOR condition it cannot read (it might
    // depend on the delete flag), a unique tag whose FOR condition uses DELETED(), or, when
    // a tag's FOR condition uses DELETED(), a tag whose key or condition it cannot
    // compute. Nothing when the header's production-index flag is clear or no .MDX lies
    // beside the table. open() runs it for Access::Delete.
    void requireIndexKeepsDeleted() const;

    // A record numbered as the table numbers it, with its bytes.
    struct NumberedRecord {
        std::uint32_t recno = 0;
        Bytes bytes;
    };
    // Throws DbError, as an update of the index would, when one of records (bytes as a
    // write would leave them, delete flag first) gets a key that cannot be made in a tag of
    // the production index whose FOR condition uses DELETED(): the check a batch makes
    // before its first write for records it is about to recall or mark deleted. Nothing
    // when no such tag is kept (the header's flag clear, no .MDX beside the table).
    void requireKeysOf(const std::vector<NumberedRecord>& records) const;

  private:
    friend class DbfAppendRun;

    // Opens the table file only: open() and rebuildIndex() add the index's steps.
    DbfTable(const std::filesystem::path& folder, std::string_view fileName, Access access)
        : TableFile(folder, fileName, access) {}
    void appendAll(std::span<const std::vector<Value>> rows);
    // The .MDX beside the table when the header (as read at open) flags a production
    // index and the file exists, else nullopt.
    std::optional<std::filesystem::path> flaggedIndexPath() const;
    // Completes an index update an interrupted append left behind (its undo log beside the
    // .MDX), under the append locks: a table opened for appending starts from a complete
    // index even when it appends nothing.
    void completeIndexUpdate();
    // Whether a tag of the production index (flagged, beside the table) has a FOR
    // condition that uses DELETED(); throws as tagsOnDeleted() does.
    bool indexDependsOnDeleted() const { return !tagsOnDeleted().empty(); }
    // The names of the production index's tags (flagged, beside the table) whose FOR
    // condition uses DELETED(); throws DbError naming the index for one it cannot read,
    // and naming the tag for a FOR condition it cannot read or a unique tag on DELETED().
    std::vector<std::string> tagsOnDeleted() const;
    // Runs mark (which marks some of records and returns those it marked) with the index's
    // delete steps around it: the undo log naming records, the marks with the keys' pages
    // written beside them, the end of the update. expected tells whether a live record,
    // as read before the marks, holds the bytes mark expects of it.
    void markKeepingIndex(const std::vector<std::uint32_t>& records,
                          const std::function<bool(std::uint32_t, BytesView)>& expected,
                          const std::function<std::vector<std::uint32_t>()>& mark);
    // Runs recall (which recalls some of records and returns those it recalled) with the
    // index's recall steps around it: the undo log naming records, the flags, then the
    // keys' changes.
    void recallKeepingIndex(const std::vector<std::uint32_t>& records,
                            const std::function<std::vector<std::uint32_t>()>& recall);
    // The production index while the delete flags of records change, and whether its keys
    // change with them.
    struct FlagChangeIndex {
        std::unique_ptr<ProductionIndex> index;  // null without a kept production index
        bool keysChange = false;
    };
    // Takes the append and index locks into locks (held to the end) and opens the
    // production index, an interrupted update of it completed; count: the records it is
    // complete for. The keys do not change when no tag's FOR condition uses DELETED() or
    // when a record number is not counted (the flags' own refusal then comes first). When
    // they do, refuses before any write a volume without room for the index's logs
    // (purpose: what the flags' change is for, in the message).
    FlagChangeIndex indexForFlagChange(AppendLocks& locks,
                                       const std::vector<std::uint32_t>& records,
                                       std::uint32_t& count, std::string_view purpose);
    // The production index to keep up to date when the header flags one and its .MDX
    // exists (locked, an interrupted update of it completed for a table of count
    // records), else null.
    std::unique_ptr<ProductionIndex> openIndex(bool flagged, std::uint32_t count);
};

}  // namespace db
