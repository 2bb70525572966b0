#include "ProductionIndex.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "DbError.h"
#include "Hash64.h"
#include "MdxKeyOrder.h"
#include "PathText.h"

namespace db {
namespace {

// 64 bits wide, so that page * kSector is too: page 8388608 starts at byte 4294967296, which 32
// bits cannot hold.
constexpr std::uint64_t kSector = 512;
// Records from which the tags' keys are computed on two threads: below it a thread costs
// more than it saves.
constexpr std::size_t kSharedFrom = 256;

}  // namespace

ProductionIndex::ProductionIndex(const std::filesystem::path& path, const TableInfo& table,
                                 const std::string& tableName)
    : path_(path), undo_(path) {
    file_ = FileSystem::current().open(path, FileSystem::Mode::ReadWrite);
    lock_.emplace(*file_, ByteRangeLock::kHeaderLock, 1,
                  "表 " + tableName + " の索引 " + name() + " は他の利用者が更新中です");
    index_.emplace(MdxIndex::openForUpdate(path));
    for (const MdxTag& tag : index_->tags()) keys_.push_back(TagKey::compile(tag, table, name()));
}

// Does not call finish(): a log still on the disk stays there for a later recover().
ProductionIndex::~ProductionIndex() = default;

std::string ProductionIndex::name() const { return pathText(path_.filename()); }

void ProductionIndex::recover(std::uint32_t count, const ReadRecord& read) {
    const std::optional<MdxUndoLog::Contents> log = undo_.read();
    if (!log) return;
    const std::string logName = pathText(undo_.path().filename());
    // Every sector must hold what was there before or what the update wrote: anything else
    // was written by another program since, and writing the old pages back would undo it.
    for (const MdxUndoLog::Page& page : log->pages) {
        const Bytes now = file_->readAt(page.page * kSector, page.before.size());
        for (std::size_t s = 0; s < page.afterSectors.size(); ++s) {
            const BytesView was = BytesView(page.before).substr(s * kSector, kSector);
            const BytesView is = s * kSector < now.size()
                                     ? BytesView(now).substr(s * kSector, kSector)
                                     : BytesView();
            if (is == was || (is.size() == kSector && hash64(is) == page.afterSectors[s])) continue;
            throw DbError("索引 " + name() + " は中断された更新の後に他のプログラムで変更されて" +
                          "います。ホストシステムで索引を作り直してから、ファイル " + logName +
                          " を削除してください");
        }
    }
    for (const MdxUndoLog::Page& page : log->pages)
        file_->writeAt(page.page * kSector, page.before);
    file_->sync();
    index_.emplace(MdxIndex::openForUpdate(path_));
    if (count > log->indexedCount) {
        insertRecords(log->indexedCount + 1, count, log->indexedCount, read);
        index_.emplace(MdxIndex::openForUpdate(path_));
    }
    finish();
}

void ProductionIndex::insertRecords(std::uint32_t from, std::uint32_t to,
                                    std::uint32_t indexedCount, const ReadRecord& read) {
    std::vector<Bytes> records;
    for (std::uint32_t r = from; r <= to; ++r) records.push_back(read(r));
    std::vector<BytesView> views(records.begin(), records.end());
    planRecords(views, from);
    saveUndo(indexedCount);
    writePages();
}

void ProductionIndex::plan(std::span<const EncodedRecord> rows, std::uint32_t first) {
    std::vector<BytesView> records;
    records.reserve(rows.size());
    for (const EncodedRecord& row : rows) records.push_back(row.record);
    planRecords(records, first);
}

MdxIndex::TagInsert ProductionIndex::keysOf(std::size_t t, const std::vector<BytesView>& records,
                                            std::uint32_t first) const {
    const MdxTag& tag = index_->tags()[t];
    MdxIndex::TagInsert insert;
    insert.tagName = tag.name;
    insert.entries.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::optional<Bytes> key = keys_[t].key(records[i]);
        if (key) insert.entries.push_back({std::move(*key), first + static_cast<std::uint32_t>(i)});
    }
    // In the tag's order, which the planner then takes as it comes. A key that cannot be
    // ordered (a malformed BCD form) is reported as the planner reports it.
    try {
        std::sort(insert.entries.begin(), insert.entries.end(),
                  [&](const MdxIndex::Entry& a, const MdxIndex::Entry& b) {
                      return MdxKeyOrder::compareEntries(tag, a.key, a.record, b.key, b.record) < 0;
                  });
    } catch (const DbError& e) {
        throw DbError("索引ファイル " + name() + " のタグ " + tag.name +
                      " に追加できません: " + e.what());
    }
    return insert;
}

void ProductionIndex::planRecords(const std::vector<BytesView>& records, std::uint32_t first) {
    // Each tag's keys depend on nothing but the records: the tags are shared out between
    // this thread and a helper. A failure is reported as one tag after another would
    // meet it: the first tag's.
    std::vector<MdxIndex::TagInsert> inserts(keys_.size());
    std::vector<std::exception_ptr> failures(keys_.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t t = next++; t < keys_.size(); t = next++) {
            try {
                inserts[t] = keysOf(t, records, first);
            } catch (...) {
                failures[t] = std::current_exception();
            }
        }
    };
    std::optional<std::thread> helper;
    if (keys_.size() > 1 && records.size() >= kSharedFrom) {
        try {
            helper.emplace(work);
        } catch (const std::system_error&) {  // no thread to be had: all of it here
        }
    }
    work();
    if (helper) helper->join();
    for (const std::exception_ptr& failure : failures)
        if (failure) std::rethrow_exception(failure);
    planned_ = index_->planInsert(inserts);
}

// indexedCount is the table's count before the append. Call it before writePages(), with the same
// plan: the hashes must be those of the pages written there.
void ProductionIndex::saveUndo(std::uint32_t indexedCount) {
    MdxUndoLog::Contents contents;
    contents.indexedCount = indexedCount;
    for (const MdxChanges::PageWrite& w : planned_.pages) {
        if (w.before.empty()) continue;  // a new page: past the end the old header counts
        contents.pages.push_back({w.page, w.before, MdxUndoLog::sectorHashes(w.after)});
    }
    undo_.write(contents);
}

void ProductionIndex::writePages() { index_->apply(planned_); }

// Call it once the table's new count is on the disk. Without the log, an index holding keys past
// the table's count is refused by the next plan(), with the message of limitFor().
void ProductionIndex::finish() { undo_.remove(); }

}  // namespace db
