#pragma once
// A table's production index (.MDX) kept up to date while records are appended: the
// tags' keys compiled for the table, the index lock, the insertion planned in memory,
// the undo log, and the recovery of an update a crash interrupted. DbfTable::appendEncoded
// drives it through the steps written down in docs/dbase-files.md:
//
//     open (under the table's append locks) -> recover -> plan -> saveUndo
//     -> (memo values, records) -> writePages -> (count) -> finish

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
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
    // Visits the table's records from..to (inclusive) in order, a chunk at a time.
    using ReadRange = std::function<void(
        std::uint32_t from, std::uint32_t to,
        const std::function<void(std::uint32_t recno, BytesView record)>& visit)>;

    // Opens the index at path for the table described by table, takes its lock (waiting
    // as the table's locks do) and compiles every tag. Throws DbError naming the index,
    // the tag and the expression for a tag beyond the engine, DbError naming the index
    // when it is damaged or its lock stays busy.
    ProductionIndex(const std::filesystem::path& path, const TableInfo& table,
                    const std::string& tableName);
    ~ProductionIndex();
    ProductionIndex(const ProductionIndex&) = delete;
    ProductionIndex& operator=(const ProductionIndex&) = delete;

    // Completes an update an interrupted append or delete left behind (its undo log), for
    // a table that now counts count records; nothing when there is no log. The records
    // the log names as marked that are deleted now get their key changes (addMarkChanges). All of
    // it is worked out before the index changes: the index as the log restores it (complete for the
    // logged count), the records counted since read and their keys' insertion planned
    // into it. Then one new log replaces the old one (for the logged count, holding the
    // restored pages, and accepting in every page what either update wrote), and the
    // final pages are written (synced) before the log is removed. A recovery that fails
    // before its new log is in place (a folder it cannot create the log in, a key that
    // cannot be made, a record that cannot be read) leaves the index and the old log
    // exactly as they were. Throws DbError naming the log when a logged page holds bytes
    // no update it names wrote (another program changed the index since), and naming the
    // index and the table when the restored index holds keys of records past the logged
    // count or the table counts fewer records than the log (the index is out of step).
    void recover(std::uint32_t count, const ReadRecord& read);

    // Plans the keys of rows, to be appended as records first, first + 1, ...: computed
    // for every tag (FOR conditions honoured) and their insertion laid out in memory.
    // Nothing is written. Throws DbError for a key that cannot be made, a tag whose tree
    // is not in the engine's key order, and, naming the index and the table, for a walked
    // leaf holding a record from first on (keys of records the table does not count).
    void plan(std::span<const EncodedRecord> rows, std::uint32_t first);
    // Bytes the planned change takes on the volume: its undo log and the index's growth.
    std::uint64_t plannedSpace();
    // Writes the undo log of the planned change, for an index complete for indexedCount
    // records (marked: the records a delete may have marked since); on the disk when it
    // returns.
    void saveUndo(std::uint32_t indexedCount, const std::vector<std::uint32_t>& marked = {});
    // Writes the planned pages into the index; synced.
    void writePages();
    // Removes the undo log once the table's new count is on the disk.
    void finish();

    // Whether a tag's FOR condition uses DELETED(): marking records deleted changes its keys.
    bool keepsDeleted() const;
    // Whether a record, as read before the marks (delete flag first), is one the marks will
    // mark if nothing changes it meanwhile.
    using WillMark = std::function<bool(std::uint32_t recno, BytesView record)>;
    // For a delete (DbfTable::markDeletedAll), the steps of docs/dbase-files.md, "Deleting":
    // reads the records about to be marked (through read, called from several threads at
    // once, and willMark likewise), makes the key
    // changes of those willMark accepts as if marked, and keeps them for
    // writeMarkedPages(); then writes the undo log of no page naming every record, for an
    // index complete for count records, on the disk when it returns. Throws DbError, with
    // nothing written, for a key a record would have once marked that cannot be made, and
    // for an N tag whose keys mix byte forms (as an append does).
    void saveMarking(std::uint32_t count, std::vector<std::uint32_t> records,
                     const ReadRecord& read, const WillMark& willMark);
    // Plans the key changes saveMarking() kept (in every tag whose FOR condition uses
    // DELETED(), the key a record had while live goes and the key it has once marked
    // comes, where they differ), rewrites the undo log with the pages the plan changes as
    // they are, still naming the records (synced), and then writes the pages (synced).
    // Touches only the index and its log, so it may run on a helper thread while the
    // records are marked. Throws DbError as plan() does; the log then leads the next
    // update to complete the index.
    void writeMarkedPages();
    // Ends a delete once the marks are on the disk: marked are the records marked (in
    // any order). When they are the ones saveMarking() planned, removes the log;
    // otherwise completes the index from the log as recover() does (through read), so
    // that it holds the keys of exactly the records marked. Throws DbError as recover()
    // does.
    void finishMarking(std::vector<std::uint32_t> marked, std::uint32_t count,
                       const ReadRecord& read);

    // For a recall (DbfTable::recallAll), the steps of docs/dbase-files.md, "Recalling",
    // one step after another: saveRecalling() writes the undo
    // log of no page naming the records about to be recalled, once every key they would
    // have live is made (throwing, with nothing written, for one that cannot be); then,
    // after the flags, planRecalled() plans in every tag on DELETED() the removal of the
    // key each record had while deleted and the addition of the key it has now, and
    // rewrites the log with the planned pages, still naming the records.
    void saveRecalling(std::uint32_t count, std::vector<std::uint32_t> records,
                       const ReadRecord& read);
    void planRecalled(const std::vector<std::uint32_t>& recalled, std::uint32_t count,
                      const ReadRecord& read);

    // For appends whose keys are inserted later (DbfAppendRun): writes the undo log
    // of no page for an index complete for indexedCount records, so that records counted
    // meanwhile are keyed as an interrupted append's would be, should the run stop.
    void saveLag(std::uint32_t indexedCount);
    // Inserts the keys of records from..to (read through read), one tag after another,
    // each tag's whole insertion planned at once, so that each of its leaves is written
    // once however many records there are. Before each tag's pages, the undo log, still
    // for from - 1 records, grows by the pages it changes that existed before (as they
    // were), and requireSpace is given the bytes the tag's log and new blocks take (it
    // throws to refuse them). Throws DbError as plan() does; the log then leads the next
    // append to complete the index. The log is left for finish().
    void insertTagByTag(std::uint32_t from, std::uint32_t to, const ReadRange& read,
                        const std::function<void(std::uint64_t bytes)>& requireSpace);

    // At most the bytes an append of rows records can take on the volume for the index at
    // path (its growth and its undo log; MdxIndex::insertBound), read without its lock.
    // Throws DbError naming the index when it cannot be read.
    static std::uint64_t spaceBound(const std::filesystem::path& path, std::uint64_t rows);
    // At most the bytes marking records records deleted can take on the volume for the
    // index at path, whose tags named tagsOnDeleted have FOR conditions on DELETED(): the
    // undo log naming the records (saveMarking), the log replacing it with the pages the
    // key changes touch (planMarked; the two are on the disk together until the rename),
    // and the blocks the keys given back add (MdxIndex::changeBound, each record leaving
    // and joining every such tag once). 0 for no such tag. Read without the index's lock.
    // Throws DbError naming the index when it cannot be read.
    static std::uint64_t markingSpaceBound(const std::filesystem::path& path,
                                           const std::vector<std::string>& tagsOnDeleted,
                                           std::uint64_t records);
    // markingSpaceBound() for this index, read under its lock: what a delete of records
    // records checks before its first write.
    std::uint64_t markingSpace(std::uint64_t records);

    // The digit count form (IndexKey::DigitCount) of the keys an N tag holds on the index
    // on, read from its first and last leaves, for key, a TagKey of that tag: the first of
    // IndexKey::kDigitCounts that every key there fits (dBASE's for an empty tag), or
    // nullopt when no one form fits them all (keys of two forms). Throws DbError naming the
    // index when the tag's tree cannot be walked.
    static std::optional<IndexKey::DigitCount> digitCountOf(MdxIndex& on, const MdxTag& tag,
                                                            const TagKey& key);

  private:
    // Throws DbError naming the log unless every sector of every logged page holds what it
    // held before or what one of the logged updates wrote there.
    void requireOnlyLoggedWrites(const MdxUndoLog::Contents& log);
    // The logged pages' bytes before the update, by file offset. Throws DbError naming
    // the log when two entries of one page disagree or pages overlap.
    std::map<std::uint64_t, Bytes> loggedPages(const MdxUndoLog::Contents& log) const;
    // The log a recovery writes before its pages: log's count and pages, and the pages
    // planned (as they were, and as planned writes them).
    static MdxUndoLog::Contents recoveryLog(const MdxUndoLog::Contents& log,
                                            const MdxChanges& planned);
    // Adds to writes every restored page (by offset) it does not write, as it was, in page
    // order. Throws DbError naming the log when two of them overlap.
    void addRestoredPages(MdxChanges& writes, const std::map<std::uint64_t, Bytes>& restored) const;
    // "reindex <table> で索引を作り直してください".
    std::string rebuildAdvice() const;
    // Gives every N tag's keys (TagKey::useDigitCount) the digit count form of the keys
    // it holds on the index on, read from its first and last leaves; an empty tag takes
    // dBASE's. Throws DbError naming the index and the tag when no one form fits them
    // all (keys of two forms).
    void adoptDigitCounts(MdxIndex& on);
    // The keys of tag's first and last leaves on the index on.
    static std::vector<Bytes> edgeKeys(MdxIndex& on, const MdxTag& tag);
    // The entries of tag t for records (record numbers from first on), in the tag's order.
    MdxIndex::TagInsert keysOf(std::size_t t, const std::vector<BytesView>& records,
                               std::uint32_t first) const;
    // Puts insert's entries in the tag's order; a key that cannot be ordered is reported
    // naming the index and the tag.
    void sortEntries(const KeyDescription& tag, MdxIndex::TagInsert& insert) const;
    void sortEntries(const KeyDescription& tag, std::vector<MdxIndex::Entry>& entries) const;
    // An empty change for each tag whose FOR condition uses DELETED(), in the tags' order.
    std::vector<MdxIndex::TagChange> noChanges() const;
    // Adds to changes (as noChanges() lays them out) the key changes of record recno, given
    // as it is now, from the keys it had while live.
    void addMarkChanges(std::vector<MdxIndex::TagChange>& changes, std::uint32_t recno,
                        BytesView record) const;
    // What one thread of saveMarking() made of its share of the records.
    struct MarkingShare {
        std::vector<MdxIndex::TagChange> changes;  // of the records planned as marked
        std::vector<std::uint32_t> planning;       // those records
        std::exception_ptr failure;                // what stopped the share, if anything
    };
    // Reads records and makes their key changes as marked into share (those willMark
    // accepts into share.changes and share.planning); a failure is kept in share.
    void keyMarkingShare(std::span<const std::uint32_t> records, const ReadRecord& read,
                         const WillMark& willMark, MarkingShare& share) const;
    // The key changes of record recno, live now (given as it is), from the keys it had
    // while deleted: addMarkChanges() the other way round.
    void addRecallChanges(std::vector<MdxIndex::TagChange>& changes, std::uint32_t recno,
                          BytesView record) const;
    // The undo log of the planned change for an index complete for indexedCount records
    // (the pages it changes that existed before, as they are).
    MdxUndoLog::Contents plannedUndo(std::uint32_t indexedCount) const;
    // The bytes log takes on the disk.
    static std::uint64_t logBytes(const MdxUndoLog::Contents& log);
    // markingSpaceBound() on the index on.
    static std::uint64_t markingBound(MdxIndex& on, const std::vector<std::string>& tagsOnDeleted,
                                      std::uint64_t records);
    // The limit of a plan for an index complete for counted records, naming the log.
    MdxIndex::RecordLimit limitFor(std::uint32_t counted) const;
    // The insertion of records' keys (numbered from first on) into on, whose leaves may
    // name records up to limit.records.
    MdxChanges planRecords(MdxIndex& on, const std::vector<BytesView>& records, std::uint32_t first,
                           const MdxIndex::RecordLimit& limit,
                           const std::vector<MdxIndex::TagChange>& changes = {}) const;
    std::string name() const;
    std::string logName() const;
    [[noreturn]] void damagedLog() const;

    std::filesystem::path path_;
    std::string tableName_;
    std::unique_ptr<File> file_;  // the index, for its lock and the recovery's raw pages
    std::optional<ByteRangeLock> lock_;
    std::optional<MdxIndex> index_;
    std::vector<TagKey> keys_;  // one per tag of index_, in its order
    MdxUndoLog undo_;
    MdxChanges planned_;
    std::vector<std::uint32_t> marking_;            // the records saveMarking() named
    std::vector<std::uint32_t> planning_;           // those of them it planned as marked, ascending
    std::uint32_t markingCount_ = 0;                // the count the index was complete for
    std::vector<MdxIndex::TagChange> markChanges_;  // their key changes, for writeMarkedPages()
    std::vector<std::uint32_t> recalling_;          // the records saveRecalling() named
};

}  // namespace db
