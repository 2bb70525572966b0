#include "DbfTable.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "ByteRangeLock.h"
#include "DbError.h"
#include "FileLookup.h"
#include "KeyExpression.h"
#include "MdxIndex.h"
#include "MdxLayout.h"
#include "MdxRebuilder.h"
#include "MdxUndoLog.h"
#include "PathText.h"
#include "ProductionIndex.h"
#include "TagKey.h"

namespace db {
DbfTable::~DbfTable() = default;

std::unique_ptr<DbfTable> DbfTable::open(const std::filesystem::path& folder,
                                         std::string_view fileName, Access access) {
    std::unique_ptr<DbfTable> t(new DbfTable(folder, fileName, access));
    if (access == Access::Delete) t->requireIndexKeepsDeleted();
    if (access != Access::ReadOnly) t->completeIndexUpdate();
    return t;
}

std::optional<std::filesystem::path> DbfTable::flaggedIndexPath() const {
    if (!info().productionIndexFlag) return std::nullopt;
    return FileLookup::findSibling(path(), MdxLayout::kExtension);
}

DbfTable::RebuiltIndex DbfTable::rebuildIndex(const std::filesystem::path& folder,
                                              std::string_view fileName) {
    // The table is written to (its locks), its memo file only read: the modes of Delete.
    std::unique_ptr<DbfTable> t(new DbfTable(folder, fileName, Access::Delete));
    AppendLocks locks;
    t->lockForAppend(locks);
    const std::uint32_t count = t->recheckHeader().count;
    const auto mdx = FileLookup::findSibling(t->path(), MdxLayout::kExtension);
    if (!mdx)
        throw t->error(
            "の索引ファイル " +
            pathText(FileLookup::siblingPath(t->path(), MdxLayout::kExtension).filename()) +
            " がありません");
    const MdxRebuilder::Result done = MdxRebuilder::rebuild(
        *mdx, t->info(), t->fileName(), [&](const auto& visit) { t->scanFirst(count, visit); });
    RebuiltIndex rebuilt;
    rebuilt.tableName = t->fileName();
    rebuilt.indexName = pathText(mdx->filename());
    rebuilt.records = count;
    rebuilt.tagKeys = done.tagKeys;
    rebuilt.undoLogRemoved = done.undoLogRemoved;
    return rebuilt;
}

void DbfTable::completeIndexUpdate() {
    // Only looked for here: another program's update in progress has a log too, which
    // is read under the append locks and the index lock, as an append would read it.
    const auto mdx = flaggedIndexPath();
    if (!mdx || !MdxUndoLog(*mdx).exists()) return;
    AppendLocks locks;
    lockForAppend(locks);
    const auto [count, flagged] = recheckHeader();
    openIndex(flagged, count);
}

std::vector<std::string> DbfTable::tagsOnDeleted() const {
    const auto mdx = flaggedIndexPath();
    if (!mdx) return {};
    MdxIndex index = MdxIndex::open(*mdx);
    const std::string where = "の索引 " + pathText(mdx->filename()) + " のタグ ";
    std::vector<std::string> names;
    for (const MdxTag& tag : index.tags()) {
        if (tag.forExpression.empty()) continue;
        // Answered from the parsed condition; one the engine cannot read might depend on
        // the delete flag, so it is refused.
        std::optional<KeyExpression> condition;
        try {
            condition = KeyExpression::compile(tag.forExpression, info());
        } catch (const DbError& e) {
            throw error(where + tag.name + " の条件 (FOR " + tag.forExpression +
                        ") を読めないため、レコードを削除済みにできません: " + e.what());
        }
        if (!condition->usesDeleted()) continue;
        // A unique tag holds the first record of each key its condition takes: when that
        // record is marked, another record of the key would have to be found in the table.
        if (tag.unique)
            throw error(where + tag.name + " は一意のタグで条件 (FOR " + tag.forExpression +
                        ") が削除済みのレコードを除くため、レコードを削除済みにできません");
        names.push_back(tag.name);
    }
    return names;
}

void DbfTable::requireIndexKeepsDeleted() const {
    if (!indexDependsOnDeleted()) return;
    // Every tag is compiled as the delete will compile it, so that a key it cannot make
    // stops a batch before its first write.
    const auto mdx = flaggedIndexPath();
    MdxIndex index = MdxIndex::open(*mdx);
    for (const MdxTag& tag : index.tags())
        static_cast<void>(TagKey::compile(tag, info(), pathText(mdx->filename())));
}

void DbfTable::requireKeysOf(const std::vector<NumberedRecord>& records) const {
    if (records.empty() || !indexDependsOnDeleted()) return;
    const auto mdx = flaggedIndexPath();
    MdxIndex index = MdxIndex::open(*mdx);
    for (const MdxTag& tag : index.tags()) {
        const TagKey key = TagKey::compile(tag, info(), pathText(mdx->filename()));
        if (!key.dependsOnDeleted()) continue;
        for (const NumberedRecord& record : records)
            static_cast<void>(key.key(record.bytes, record.recno));
    }
}

bool DbfTable::markDeleted(std::uint32_t recno, std::optional<BytesView> expected) {
    if (!indexDependsOnDeleted()) return TableFile::markDeleted(recno, expected);
    bool marked = false;
    const std::optional<std::uint64_t> hash =
        expected ? std::optional(contentHash(*expected)) : std::nullopt;
    markKeepingIndex(
        {recno},
        [&](std::uint32_t, BytesView record) { return !hash || contentHash(record) == *hash; },
        [&] {
            marked = TableFile::markDeleted(recno, expected);
            return marked ? std::vector<std::uint32_t>{recno} : std::vector<std::uint32_t>{};
        });
    return marked;
}

std::vector<DbfTable::MarkOutcome> DbfTable::markDeletedAll(std::span<const Expected> records,
                                                            const StillWanted& stillWanted) {
    if (!indexDependsOnDeleted()) return TableFile::markDeletedAll(records, stillWanted);
    std::vector<std::uint32_t> recnos;
    recnos.reserve(records.size());
    std::unordered_map<std::uint32_t, std::uint64_t> hashes;
    hashes.reserve(records.size());
    for (const Expected& e : records) {
        recnos.push_back(e.recno);
        hashes.emplace(e.recno, e.hash);
    }
    std::vector<MarkOutcome> outcomes;
    markKeepingIndex(
        recnos,
        [&](std::uint32_t recno, BytesView record) {
            return contentHash(record) == hashes.at(recno);
        },
        [&] {
            outcomes = TableFile::markDeletedAll(records, stillWanted);
            std::vector<std::uint32_t> marked;
            for (std::size_t i = 0; i < outcomes.size(); ++i)
                if (outcomes[i] == MarkOutcome::Marked) marked.push_back(records[i].recno);
            return marked;
        });
    return outcomes;
}

std::vector<DbfTable::MarkOutcome> DbfTable::recallAll(std::span<const Expected> records,
                                                       const StillWanted& stillWanted) {
    if (!indexDependsOnDeleted()) return TableFile::recallAll(records, stillWanted);
    std::vector<std::uint32_t> recnos;
    recnos.reserve(records.size());
    for (const Expected& e : records) recnos.push_back(e.recno);
    std::vector<MarkOutcome> outcomes;
    recallKeepingIndex(recnos, [&] {
        outcomes = TableFile::recallAll(records, stillWanted);
        std::vector<std::uint32_t> recalled;
        for (std::size_t i = 0; i < outcomes.size(); ++i)
            if (outcomes[i] == MarkOutcome::Marked) recalled.push_back(records[i].recno);
        return recalled;
    });
    return outcomes;
}

void DbfTable::markKeepingIndex(const std::vector<std::uint32_t>& records,
                                const std::function<bool(std::uint32_t, BytesView)>& expected,
                                const std::function<std::vector<std::uint32_t>()>& mark) {
    requireWritable("削除");
    AppendLocks locks;
    std::uint32_t count = 0;
    const FlagChangeIndex changing =
        indexForFlagChange(locks, records, count, "のレコードを削除済みにするために");
    if (!changing.keysChange) {
        mark();
        return;
    }
    ProductionIndex* const index = changing.index.get();
    // The log naming the records before any mark (their keys as marked made first, so
    // that one that cannot be made refuses the delete with nothing written), so that a
    // mark on the disk is always one the next update's recovery finds. The records
    // expected to be marked (live, holding the bytes the caller expects) have their
    // keys' pages planned, logged and written on a helper thread while the marks are
    // written; the marks' outcome then decides whether those pages stand.
    Bytes record;
    const ProductionIndex::ReadRecord read = [&](std::uint32_t recno) {
        return readRecordOf(recno, count, record);
    };
    // Read from several threads at once, each record into its own bytes.
    const ProductionIndex::ReadRecord readShared = [&](std::uint32_t recno) {
        Bytes bytes;
        readRecordOf(recno, count, bytes);
        return bytes;
    };
    index->saveMarking(count, records, readShared, [&](std::uint32_t recno, BytesView bytes) {
        return !bytes.empty() && bytes[0] == kLiveFlag && expected(recno, bytes);
    });
    std::exception_ptr pagesFailed;
    const auto writePages = [&] {
        try {
            index->writeMarkedPages();
        } catch (...) {
            pagesFailed = std::current_exception();
        }
    };
    std::optional<std::thread> helper;
    try {
        helper.emplace(writePages);
    } catch (const std::system_error&) {  // no thread to be had: the pages before the marks
        writePages();
    }
    std::vector<std::uint32_t> marked;
    try {
        marked = mark();
    } catch (...) {
        // The log names every record: the next update completes the index from it,
        // whatever of the marks and the pages reached the disk.
        if (helper) helper->join();
        throw;
    }
    if (helper) helper->join();
    if (pagesFailed) std::rethrow_exception(pagesFailed);
    index->finishMarking(std::move(marked), count, read);
}

void DbfTable::recallKeepingIndex(const std::vector<std::uint32_t>& records,
                                  const std::function<std::vector<std::uint32_t>()>& recall) {
    requireWritable("削除の取り消し");
    AppendLocks locks;
    std::uint32_t count = 0;
    const FlagChangeIndex changing =
        indexForFlagChange(locks, records, count, "のレコードの削除を取り消すために");
    if (!changing.keysChange) {
        recall();
        return;
    }
    ProductionIndex* const index = changing.index.get();
    // The log naming the records before any flag (the keys they get once live made first,
    // so that one that cannot be made refuses with nothing written); the keys' pages after
    // the flags are synced, logged first.
    Bytes record;
    const ProductionIndex::ReadRecord read = [&](std::uint32_t recno) {
        return readRecordOf(recno, count, record);
    };
    index->saveRecalling(count, records, read);
    index->planRecalled(recall(), count, read);
    index->writePages();
    index->finish();
}

DbfTable::FlagChangeIndex DbfTable::indexForFlagChange(AppendLocks& locks,
                                                       const std::vector<std::uint32_t>& records,
                                                       std::uint32_t& count,
                                                       std::string_view purpose) {
    // The append lock, then the index lock, as an append takes them, held to the end; the
    // header lock only while the index is opened and an interrupted update completed (the
    // flags take it run by run).
    lockForAppend(locks);
    const Rechecked header = recheckHeader();
    count = header.count;
    FlagChangeIndex changing{openIndex(header.productionIndex, count), false};
    locks.header->release();
    ProductionIndex* const index = changing.index.get();
    if (!index || !index->keepsDeleted()) return changing;
    // A record number the table does not count is refused by the flags before any of them.
    if (std::any_of(records.begin(), records.end(),
                    [&](std::uint32_t recno) { return recno == 0 || recno > count; }))
        return changing;
    // Room for the index's share first (flags do not grow the table): a volume too full
    // for the undo logs refuses before the first write, not between the flags and the
    // keys' pages.
    const auto mdx = FileLookup::findSibling(path(), MdxLayout::kExtension);
    requireSpace(index->markingSpace(records.size()),
                 std::string(purpose) + "索引 " +
                     pathText(mdx ? mdx->filename() : std::filesystem::path()) +
                     " の更新記録などへ");
    changing.keysChange = true;
    return changing;
}

void DbfTable::append(const std::vector<Value>& values) { appendAll(std::span(&values, 1)); }

void DbfTable::appendRows(const std::vector<std::vector<Value>>& rows) {
    if (!rows.empty()) appendAll(rows);
}

void DbfTable::appendAll(std::span<const std::vector<Value>> rows) {
    ByteArena arena;
    std::vector<EncodedRecord> encoded;
    encoded.reserve(rows.size());
    for (const std::vector<Value>& values : rows) encoded.push_back(encodeRecord(values, arena));
    appendEncoded(encoded);
}

std::uint64_t DbfTable::indexSpaceBound(std::size_t rows) const {
    const auto mdx = flaggedIndexPath();
    return mdx ? ProductionIndex::spaceBound(*mdx, rows) : 0;
}

std::uint64_t DbfTable::deleteSpaceBound(std::size_t records) const {
    const std::vector<std::string> tags = tagsOnDeleted();
    if (tags.empty()) return 0;
    return ProductionIndex::markingSpaceBound(*flaggedIndexPath(), tags, records);
}

std::unique_ptr<ProductionIndex> DbfTable::openIndex(bool flagged, std::uint32_t count) {
    if (!flagged) return nullptr;
    const auto mdx = FileLookup::findSibling(path(), MdxLayout::kExtension);
    if (!mdx) return nullptr;
    auto index = std::make_unique<ProductionIndex>(*mdx, info(), fileName());
    Bytes record;
    index->recover(count, [&](std::uint32_t recno) { return readRecordOf(recno, count, record); });
    return index;
}

void DbfTable::appendEncoded(std::span<const EncodedRecord> rows, const BeforeAppend& before,
                             std::uint64_t beforeBytes) {
    if (rows.empty()) return;
    requireWritable("追加");
    checkRows(rows);

    AppendLocks locks;
    lockForAppend(locks);
    const auto [count, flagged] = recheckHeader();
    const std::uint32_t newCount = countAfter(count, rows.size());
    // The production index: an interrupted update completed, the new keys planned; a key
    // that cannot be made refuses the append here, before anything is written.
    const std::unique_ptr<ProductionIndex> index = openIndex(flagged, count);
    if (index) index->plan(rows, count + 1);
    // Everything the append writes, the index's share now known, before the first byte.
    requireSpace(beforeBytes + appendedSize(rows) + (index ? index->plannedSpace() : 0));
    // The new records' locks (record n's lock byte lies just below record n - 1's, so
    // theirs form one range); then other lockers of single records may come in again.
    ByteRangeLock recordLocks(file(), ByteRangeLock::recordLock(newCount), rows.size(),
                              busyMessage());
    locks.header->release();

    if (before) before(count + 1);
    // Memo values first, so no record ever points at a value not yet on the disk; the
    // index's undo log before its pages; the count last, so a header on the disk never
    // counts a record that is not there, nor one its index lacks.
    if (index) index->saveUndo(count);
    const std::vector<std::uint32_t> blocks = writeMemos(rows, count);
    writeRecords(rows, blocks, count);
    if (index) index->writePages();
    commitCount(newCount);
    if (index) index->finish();
    recordLocks.release();
    locks.append->release();
}

}  // namespace db
