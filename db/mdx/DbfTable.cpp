#include "DbfTable.h"

#include <optional>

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

namespace db {
DbfTable::~DbfTable() = default;

std::unique_ptr<DbfTable> DbfTable::open(const std::filesystem::path& folder,
                                         std::string_view fileName, Access access) {
    std::unique_ptr<DbfTable> t(new DbfTable(folder, fileName, access));
    if (access == Access::Delete) t->requireIndexKeepsDeleted();
    if (access == Access::ReadWrite) t->completeIndexUpdate();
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

void DbfTable::requireIndexKeepsDeleted() const {
    const auto mdx = flaggedIndexPath();
    if (!mdx) return;
    MdxIndex index = MdxIndex::open(*mdx);
    const std::string where = "の索引 " + pathText(mdx->filename()) + " のタグ ";
    for (const MdxTag& tag : index.tags()) {
        if (tag.forExpression.empty()) continue;
        // Answered from the parsed condition; one the engine cannot read might depend on
        // the delete flag, so it is refused too.
        std::optional<KeyExpression> condition;
        try {
            condition = KeyExpression::compile(tag.forExpression, info());
        } catch (const DbError& e) {
            throw error(where + tag.name + " の条件 (FOR " + tag.forExpression +
                        ") を読めないため、レコードを削除済みにできません: " + e.what());
        }
        if (condition->usesDeleted())
            throw error(where + tag.name + " は条件 (FOR " + tag.forExpression +
                        ") で削除済みのレコードを除くため、レコードを削除済みにできません");
    }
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
