#include "ProductionIndex.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <system_error>
#include <thread>

#include "DbError.h"
#include "Hash64.h"
#include "IndexKey.h"
#include "KeyOrder.h"
#include "MdxLayout.h"
#include "OverlayFile.h"
#include "PathText.h"
#include "TableFile.h"

namespace db {
namespace {

constexpr std::uint64_t kSector = MdxLayout::kPage;  // the pages MdxChanges names
// Records from which the tags' keys are computed on two threads: below it a thread costs
// more than it saves.
constexpr std::size_t kSharedFrom = 256;
// A delete's records are read and keyed before its marks in shares of at least this many
// records, on up to this many threads: each record is a read of its own.
constexpr std::size_t kMarkingShare = 512;
constexpr std::size_t kMarkingThreads = 4;

}  // namespace

ProductionIndex::ProductionIndex(const std::filesystem::path& path, const TableInfo& table,
                                 const std::string& tableName)
    : path_(path), tableName_(tableName), undo_(path) {
    file_ = FileSystem::current().open(path, FileSystem::Mode::ReadWrite);
    lock_.emplace(*file_, ByteRangeLock::kHeaderLock, 1,
                  "表 " + tableName + " の索引 " + name() + " は他の利用者が更新中です");
    index_.emplace(MdxIndex::openForUpdate(path));
    for (const MdxTag& tag : index_->tags()) keys_.push_back(TagKey::compile(tag, table, name()));
}

ProductionIndex::~ProductionIndex() = default;

std::string ProductionIndex::name() const { return pathText(path_.filename()); }

std::string ProductionIndex::logName() const { return pathText(undo_.path().filename()); }

void ProductionIndex::damagedLog() const {
    throw DbError("索引の更新記録 " + logName() + " が壊れています");
}

void ProductionIndex::recover(std::uint32_t count, const ReadRecord& read) {
    const std::optional<MdxUndoLog::Contents> log = undo_.read();
    if (!log) return;
    requireOnlyLoggedWrites(*log);
    if (count < log->indexedCount)
        throw DbError("表 " + tableName_ + " のレコード数 " + std::to_string(count) + " が、索引 " +
                      name() + " の中断された更新の記録 " + logName() + " のレコード数 " +
                      std::to_string(log->indexedCount) + " より少なくなっています。" +
                      rebuildAdvice());

    // Worked out in memory first: the index as the log restores it, and the keys of the
    // records counted since inserted into it. Nothing is written until this succeeds.
    std::vector<Bytes> records;
    for (std::uint32_t r = log->indexedCount + 1; r <= count; ++r) records.push_back(read(r));
    const std::vector<BytesView> views(records.begin(), records.end());
    const std::map<std::uint64_t, Bytes> restored = loggedPages(*log);
    MdxIndex was = MdxIndex::readThrough(std::make_unique<OverlayFile>(*file_, restored));
    const MdxIndex::RecordLimit limit{
        log->indexedCount, [&](const MdxTag& tag, std::uint32_t record) {
            return "索引 " + name() + " のタグ " + tag.name + " は、中断された更新の記録 " +
                   logName() + " のレコード数 " + std::to_string(log->indexedCount) +
                   " より後のレコード " + std::to_string(record) + " のキーを持っています。" +
                   rebuildAdvice();
        }};
    adoptDigitCounts(was);
    // Records a delete named: those deleted now get their key changes, which are skipped
    // where the restored index has them already (records deleted before the delete).
    std::vector<MdxIndex::TagChange> changes = noChanges();
    for (const std::uint32_t recno : log->marked) {
        if (recno < 1 || recno > log->indexedCount) continue;
        const Bytes record = read(recno);
        if (TableFile::isDeleted(record)) addMarkChanges(changes, recno, record);
    }
    // Records a recall named: those live now get theirs, skipped in the same way.
    for (const std::uint32_t recno : log->recalled) {
        if (recno < 1 || recno > log->indexedCount) continue;
        const Bytes record = read(recno);
        if (!TableFile::isDeleted(record)) addRecallChanges(changes, recno, record);
    }
    MdxChanges writes = planRecords(was, views, log->indexedCount + 1, limit, changes);
    const MdxUndoLog::Contents next = recoveryLog(*log, writes);
    addRestoredPages(writes, restored);

    undo_.write(next);  // the recovery's first write: replaces the old log in one rename
    index_->apply(writes);
    finish();
}

MdxUndoLog::Contents ProductionIndex::recoveryLog(const MdxUndoLog::Contents& log,
                                                  const MdxChanges& planned) {
    // For the logged count, with the pages as they were. A page the recovery writes may
    // hold what it writes, or still what the updates of the old log wrote.
    MdxUndoLog::Contents next;
    next.indexedCount = log.indexedCount;
    next.marked = log.marked;
    next.recalled = log.recalled;
    for (const MdxChanges::PageWrite& w : planned.pages)
        if (!w.before.empty())
            next.pages.push_back({w.page, w.before, MdxUndoLog::sectorHashes(w.after)});
    for (const MdxUndoLog::Page& page : log.pages) {
        const bool listed = std::any_of(next.pages.begin(), next.pages.end(), [&](const auto& p) {
            return p.page == page.page && p.afterSectors == page.afterSectors;
        });
        if (!listed) next.pages.push_back(page);
    }
    return next;
}

void ProductionIndex::addRestoredPages(MdxChanges& writes,
                                       const std::map<std::uint64_t, Bytes>& restored) const {
    for (const auto& [offset, before] : restored) {
        const auto page = static_cast<std::uint32_t>(offset / kSector);
        const bool planned = std::any_of(writes.pages.begin(), writes.pages.end(),
                                         [&](const auto& w) { return w.page == page; });
        if (!planned) writes.pages.push_back({page, before, before});
    }
    std::sort(writes.pages.begin(), writes.pages.end(),
              [](const auto& a, const auto& b) { return a.page < b.page; });
    for (std::size_t i = 1; i < writes.pages.size(); ++i) {
        const auto& prev = writes.pages[i - 1];
        if (prev.page * kSector + prev.after.size() > writes.pages[i].page * kSector) damagedLog();
    }
}

std::string ProductionIndex::rebuildAdvice() const {
    return "reindex " + tableName_ + " で索引を作り直してください";
}

void ProductionIndex::requireOnlyLoggedWrites(const MdxUndoLog::Contents& log) {
    // Every sector must hold what was there before or what a logged update wrote: anything
    // else was written by another program since, and writing the old pages back would
    // undo it.
    std::map<std::uint32_t, std::vector<const MdxUndoLog::Page*>> byPage;
    for (const MdxUndoLog::Page& page : log.pages) byPage[page.page].push_back(&page);
    for (const auto& [number, entries] : byPage) {
        const Bytes& before = entries.front()->before;
        const Bytes now = file_->readAt(number * kSector, before.size());
        for (std::size_t s = 0; s * kSector < before.size(); ++s) {
            const BytesView was = BytesView(before).substr(s * kSector, kSector);
            const BytesView is = s * kSector < now.size()
                                     ? BytesView(now).substr(s * kSector, kSector)
                                     : BytesView();
            if (is == was) continue;
            const bool written =
                is.size() == kSector && std::any_of(entries.begin(), entries.end(), [&](auto e) {
                    return s < e->afterSectors.size() && hash64(is) == e->afterSectors[s];
                });
            if (written) continue;
            throw DbError("索引 " + name() + " は中断された更新の後に他のプログラムで変更されて" +
                          "います。" + rebuildAdvice() + " (更新の記録 " + logName() +
                          " も削除されます)");
        }
    }
}

std::map<std::uint64_t, Bytes> ProductionIndex::loggedPages(const MdxUndoLog::Contents& log) const {
    std::map<std::uint64_t, Bytes> pages;
    for (const MdxUndoLog::Page& page : log.pages) {
        const auto [at, added] = pages.try_emplace(page.page * kSector, page.before);
        if (!added && at->second != page.before) damagedLog();
    }
    std::uint64_t end = 0;
    for (const auto& [offset, before] : pages) {
        if (offset < end) damagedLog();
        end = offset + before.size();
    }
    return pages;
}

void ProductionIndex::plan(std::span<const EncodedRecord> rows, std::uint32_t first) {
    std::vector<BytesView> records;
    records.reserve(rows.size());
    for (const EncodedRecord& row : rows) records.push_back(row.record);
    if (!records.empty()) adoptDigitCounts(*index_);
    planned_ = planRecords(*index_, records, first, limitFor(first - 1));
}

std::uint64_t ProductionIndex::plannedSpace() {
    std::uint64_t logged = 0;
    std::uint64_t loggedBytes = 0;
    std::uint64_t end = 0;  // where the new blocks end
    for (const MdxChanges::PageWrite& w : planned_.pages) {
        if (w.before.empty()) {
            end = std::max<std::uint64_t>(end, w.page * kSector + w.after.size());
            continue;
        }
        ++logged;
        loggedBytes += w.before.size();
    }
    const std::uint64_t size = file_->size();
    const std::uint64_t growth = end > size ? end - size : 0;
    return growth + (planned_.empty() ? 0 : MdxUndoLog::sizeFor(logged, loggedBytes));
}

std::uint64_t ProductionIndex::spaceBound(const std::filesystem::path& path, std::uint64_t rows) {
    MdxIndex index = MdxIndex::open(path);
    const MdxIndex::InsertBound bound = index.insertBound(rows);
    if (bound.newBlocks == 0 && bound.changedRanges == 0) return 0;
    return bound.newBlocks * index.blockSize() +
           MdxUndoLog::sizeFor(bound.changedRanges, bound.changedBytes);
}

std::uint64_t ProductionIndex::markingSpaceBound(const std::filesystem::path& path,
                                                 const std::vector<std::string>& tagsOnDeleted,
                                                 std::uint64_t records) {
    if (tagsOnDeleted.empty() || records == 0) return 0;
    MdxIndex index = MdxIndex::open(path);
    return markingBound(index, tagsOnDeleted, records);
}

std::uint64_t ProductionIndex::markingSpace(std::uint64_t records) {
    std::vector<std::string> tagsOnDeleted;
    for (const TagKey& key : keys_)
        if (key.dependsOnDeleted()) tagsOnDeleted.push_back(key.tag().name);
    return markingBound(*index_, tagsOnDeleted, records);
}

std::uint64_t ProductionIndex::markingBound(MdxIndex& on,
                                            const std::vector<std::string>& tagsOnDeleted,
                                            std::uint64_t records) {
    if (tagsOnDeleted.empty() || records == 0) return 0;
    const MdxIndex::InsertBound change = on.changeBound(tagsOnDeleted, records, records);
    const std::uint64_t naming = MdxUndoLog::sizeFor(0, 0, records);
    const std::uint64_t withPages =
        MdxUndoLog::sizeFor(change.changedRanges, change.changedBytes, records);
    return naming + withPages + change.newBlocks * on.blockSize();
}

std::vector<Bytes> ProductionIndex::edgeKeys(MdxIndex& on, const MdxTag& tag) {
    std::vector<Bytes> keys;
    MdxIndex::Node node;
    for (const bool last : {false, true}) {
        std::uint32_t page = tag.rootPage;
        // A walk longer than the pages the file holds is a loop in a damaged file.
        for (std::uint64_t steps = 0;; ++steps) {
            if (steps > on.pageCount()) on.fail("タグ " + tag.name + " の木が循環しています");
            on.readNode(tag, page, node, false);
            if (!node.inner) break;
            page = node.view(tag).pointer(last ? node.count : 0);
        }
        const MdxNode view = node.view(tag);
        for (std::size_t i = 0; i < node.count; ++i) keys.emplace_back(view.key(i));
    }
    return keys;
}

std::optional<IndexKey::DigitCount> ProductionIndex::digitCountOf(MdxIndex& on, const MdxTag& tag,
                                                                  const TagKey& key) {
    const std::vector<Bytes> keys = edgeKeys(on, tag);
    const auto fits = [&](IndexKey::DigitCount form) {
        return std::all_of(keys.begin(), keys.end(), [&](const Bytes& k) {
            return IndexKey::hasDigitCount(k, form, key.fieldWidth());
        });
    };
    const auto* form =
        std::find_if(std::begin(IndexKey::kDigitCounts), std::end(IndexKey::kDigitCounts), fits);
    if (form == std::end(IndexKey::kDigitCounts)) return std::nullopt;
    return *form;
}

void ProductionIndex::adoptDigitCounts(MdxIndex& on) {
    // One value written two ways is two byte strings: new keys take the form the tag's
    // keys use. Forms that give the same bytes for every key seen cannot be told apart;
    // dBASE's is then taken first.
    for (std::size_t t = 0; t < keys_.size(); ++t) {
        if (keys_[t].tag().keyType != 'N') continue;
        const MdxTag& tag = on.tags().at(t);
        const std::optional<IndexKey::DigitCount> form = digitCountOf(on, tag, keys_[t]);
        if (!form)
            throw DbError("索引ファイル " + name() + " のタグ " + tag.name +
                          " に追加できません: 数値キーの桁数 (キーの 2 バイト目) の書き方が違う" +
                          "キーが混じっています (フィールドの幅で書いたものと値の桁数で書いた" +
                          "ものなど)。同じ値が二通りのバイトで書かれると、他のプログラムが" +
                          "キーの順を誤ります。" + rebuildAdvice());
        keys_[t].useDigitCount(*form);
    }
}

MdxIndex::TagInsert ProductionIndex::keysOf(std::size_t t, const std::vector<BytesView>& records,
                                            std::uint32_t first) const {
    const KeyDescription& tag = keys_[t].tag();
    MdxIndex::TagInsert insert;
    insert.tagName = tag.name;
    insert.entries.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::uint32_t recno = first + static_cast<std::uint32_t>(i);
        std::optional<Bytes> key = keys_[t].key(records[i], recno);
        if (key) insert.entries.push_back({std::move(*key), recno});
    }
    sortEntries(tag, insert);
    return insert;
}

void ProductionIndex::sortEntries(const KeyDescription& tag, MdxIndex::TagInsert& insert) const {
    sortEntries(tag, insert.entries);
}

void ProductionIndex::sortEntries(const KeyDescription& tag,
                                  std::vector<MdxIndex::Entry>& entries) const {
    // In the tag's order, which the planner then takes as it comes. A key that cannot be
    // ordered (a malformed BCD form) is reported as the planner reports it.
    try {
        std::sort(entries.begin(), entries.end(),
                  [&](const MdxIndex::Entry& a, const MdxIndex::Entry& b) {
                      return KeyOrder::compareEntries(tag, a.key, a.record, b.key, b.record) < 0;
                  });
    } catch (const DbError& e) {
        throw DbError("索引ファイル " + name() + " のタグ " + tag.name +
                      " に追加できません: " + e.what());
    }
}

void ProductionIndex::saveLag(std::uint32_t indexedCount) {
    undo_.write(MdxUndoLog::Contents{indexedCount, {}, {}});
}

void ProductionIndex::insertTagByTag(std::uint32_t from, std::uint32_t to, const ReadRange& read,
                                     const std::function<void(std::uint64_t bytes)>& requireSpace) {
    if (to < from) return;
    const std::uint64_t oldEnd = file_->size();  // pages past it are new to this update
    MdxUndoLog::Contents log{from - 1, {}, {}};
    std::map<std::uint32_t, Bytes> asTheyWere;
    const MdxIndex::RecordLimit limit = limitFor(from - 1);
    adoptDigitCounts(*index_);
    for (std::size_t t = 0; t < keys_.size(); ++t) {
        const KeyDescription& tag = keys_[t].tag();
        MdxIndex::TagInsert insert;
        insert.tagName = tag.name;
        insert.entries.reserve(std::size_t{to} - from + 1);
        read(from, to, [&](std::uint32_t recno, BytesView record) {
            std::optional<Bytes> key = keys_[t].key(record, recno);
            if (key) insert.entries.push_back({std::move(*key), recno});
        });
        sortEntries(tag, insert);
        std::vector<MdxIndex::TagInsert> inserts;
        inserts.push_back(std::move(insert));  // not copied: a million keys take 40 MB
        const MdxChanges changes = index_->planInsert(inserts, limit);
        inserts.clear();
        const std::uint64_t logBefore = logBytes(log);
        std::uint64_t end = file_->size();
        for (const MdxChanges::PageWrite& w : changes.pages) {
            end = std::max<std::uint64_t>(end, w.page * kSector + w.after.size());
            if (w.before.empty() || w.page * kSector >= oldEnd) continue;
            const Bytes& before = asTheyWere.emplace(w.page, w.before).first->second;
            log.pages.push_back({w.page, before, MdxUndoLog::sectorHashes(w.after)});
        }
        // The new log beside the old one until it replaces it, and the blocks added.
        requireSpace(logBefore + logBytes(log) + (end - file_->size()));
        undo_.write(log);
        index_->apply(changes);
    }
}

std::uint64_t ProductionIndex::logBytes(const MdxUndoLog::Contents& log) {
    std::uint64_t bytes = 0;
    for (const MdxUndoLog::Page& page : log.pages) bytes += page.before.size();
    return MdxUndoLog::sizeFor(log.pages.size(), bytes);
}

MdxIndex::RecordLimit ProductionIndex::limitFor(std::uint32_t counted) const {
    return {counted, [this, counted](const MdxTag& tag, std::uint32_t record) {
                return "索引 " + name() + " のタグ " + tag.name + " は表 " + tableName_ +
                       " のレコード数 " + std::to_string(counted) + " より後のレコード " +
                       std::to_string(record) + " のキーを持っています (中断された更新の記録 " +
                       logName() + " がありません)。" + rebuildAdvice();
            }};
}

MdxChanges ProductionIndex::planRecords(MdxIndex& on, const std::vector<BytesView>& records,
                                        std::uint32_t first, const MdxIndex::RecordLimit& limit,
                                        const std::vector<MdxIndex::TagChange>& changes) const {
    if (records.empty()) return changes.empty() ? MdxChanges{} : on.planChange(changes, {}, limit);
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
    return on.planChange(changes, inserts, limit);
}

bool ProductionIndex::keepsDeleted() const {
    return std::any_of(keys_.begin(), keys_.end(),
                       [](const TagKey& key) { return key.dependsOnDeleted(); });
}

std::vector<MdxIndex::TagChange> ProductionIndex::noChanges() const {
    std::vector<MdxIndex::TagChange> changes;
    for (const TagKey& key : keys_)
        if (key.dependsOnDeleted()) changes.push_back({key.tag().name, {}, {}});
    return changes;
}

void ProductionIndex::addMarkChanges(std::vector<MdxIndex::TagChange>& changes, std::uint32_t recno,
                                     BytesView record) const {
    Bytes live(record);
    if (!live.empty()) live[0] = TableFile::kLiveFlag;
    std::size_t c = 0;
    for (const TagKey& key : keys_) {
        if (!key.dependsOnDeleted()) continue;
        MdxIndex::TagChange& change = changes[c++];
        std::optional<Bytes> was = key.key(live, recno);
        std::optional<Bytes> is = key.key(record, recno);
        if (was == is) continue;
        if (was) change.removed.push_back({std::move(*was), recno});
        if (is) change.added.push_back({std::move(*is), recno});
    }
}

void ProductionIndex::keyMarkingShare(std::span<const std::uint32_t> records,
                                      const ReadRecord& read, const WillMark& willMark,
                                      MarkingShare& share) const {
    try {
        share.changes = noChanges();
        std::vector<MdxIndex::TagChange> unused = noChanges();
        for (const std::uint32_t recno : records) {
            Bytes record = read(recno);
            const bool planned = willMark(recno, record);
            if (!record.empty()) record[0] = TableFile::kDeletedFlag;
            addMarkChanges(planned ? share.changes : unused, recno, record);
            if (planned) share.planning.push_back(recno);
            for (MdxIndex::TagChange& change : unused) {
                change.removed.clear();
                change.added.clear();
            }
        }
    } catch (...) {
        share.failure = std::current_exception();
    }
}

void ProductionIndex::saveMarking(std::uint32_t count, std::vector<std::uint32_t> records,
                                  const ReadRecord& read, const WillMark& willMark) {
    // The numeric keys' form read from the tags and the keys made before any mark, so
    // that a tag or a key refused stops the delete with nothing written. The changes of
    // the records the marks will mark are kept: the pages can then be planned and logged
    // while the marks are written. The records lie anywhere in the table, one read each:
    // they are read and keyed in shares on several threads, a failure reported as one
    // record after another would meet it (the first share's first).
    adoptDigitCounts(*index_);
    const std::size_t shares =
        std::clamp<std::size_t>(records.size() / kMarkingShare, 1, kMarkingThreads);
    std::vector<MarkingShare> done(shares);
    const auto work = [&](std::size_t s) {
        const std::size_t from = records.size() * s / shares;
        const std::size_t to = records.size() * (s + 1) / shares;
        keyMarkingShare(std::span(records).subspan(from, to - from), read, willMark, done[s]);
    };
    // Helpers take the last shares; the first ones, and any a thread could not be had
    // for, are done here.
    std::vector<std::thread> helpers;
    try {
        for (std::size_t s = shares; s-- > 1;) helpers.emplace_back(work, s);
    } catch (const std::system_error&) {
    }
    for (std::size_t s = 0; s < shares - helpers.size(); ++s) work(s);
    for (std::thread& helper : helpers) helper.join();

    std::vector<MdxIndex::TagChange> changes = noChanges();
    std::vector<std::uint32_t> planning;
    for (MarkingShare& share : done) {
        if (share.failure) std::rethrow_exception(share.failure);
        for (std::size_t c = 0; c < changes.size(); ++c) {
            auto& into = changes[c];
            auto& from = share.changes[c];
            into.removed.insert(into.removed.end(), std::make_move_iterator(from.removed.begin()),
                                std::make_move_iterator(from.removed.end()));
            into.added.insert(into.added.end(), std::make_move_iterator(from.added.begin()),
                              std::make_move_iterator(from.added.end()));
        }
        planning.insert(planning.end(), share.planning.begin(), share.planning.end());
    }
    std::sort(planning.begin(), planning.end());
    markChanges_ = std::move(changes);
    planning_ = std::move(planning);
    markingCount_ = count;
    marking_ = std::move(records);
    undo_.write(MdxUndoLog::Contents{count, {}, marking_});
}

void ProductionIndex::writeMarkedPages() {
    const bool none = std::all_of(markChanges_.begin(), markChanges_.end(), [](const auto& change) {
        return change.removed.empty() && change.added.empty();
    });
    if (none) return;
    // In each tag's order: the leaves are then walked in the tree's order, which is the
    // order of their pages in a tree built in key order.
    std::size_t c = 0;
    for (const TagKey& key : keys_) {
        if (!key.dependsOnDeleted()) continue;
        sortEntries(key.tag(), markChanges_[c].removed);
        sortEntries(key.tag(), markChanges_[c++].added);
    }
    planned_ = index_->planChange(markChanges_, {}, limitFor(markingCount_));
    markChanges_.clear();
    // The log holds every page as it is before the first of them is written: whichever
    // of the pages and of the marks reach the disk, the recovery lays the pages back and
    // plans the changes of the records deleted then.
    saveUndo(markingCount_, marking_);
    writePages();
}

void ProductionIndex::finishMarking(std::vector<std::uint32_t> marked, std::uint32_t count,
                                    const ReadRecord& read) {
    // A record left alone (busy, changed since it was read, or recalled and marked by
    // another program meanwhile) makes the pages written differ from the marks: the
    // recovery's plan from the logged pages and the records as they are now is then the
    // one that is right.
    std::sort(marked.begin(), marked.end());
    if (marked == planning_) {
        finish();
        return;
    }
    recover(count, read);
}

void ProductionIndex::saveUndo(std::uint32_t indexedCount,
                               const std::vector<std::uint32_t>& marked) {
    undo_.writeChanges(indexedCount, planned_, marked);
}

MdxUndoLog::Contents ProductionIndex::plannedUndo(std::uint32_t indexedCount) const {
    MdxUndoLog::Contents contents;
    contents.indexedCount = indexedCount;
    for (const MdxChanges::PageWrite& w : planned_.pages) {
        if (w.before.empty()) continue;  // a new page: past the end the old header counts
        contents.pages.push_back({w.page, w.before, MdxUndoLog::sectorHashes(w.after)});
    }
    return contents;
}

void ProductionIndex::addRecallChanges(std::vector<MdxIndex::TagChange>& changes,
                                       std::uint32_t recno, BytesView record) const {
    Bytes deleted(record);
    if (!deleted.empty()) deleted[0] = TableFile::kDeletedFlag;
    std::size_t c = 0;
    for (const TagKey& key : keys_) {
        if (!key.dependsOnDeleted()) continue;
        MdxIndex::TagChange& change = changes[c++];
        std::optional<Bytes> was = key.key(deleted, recno);
        std::optional<Bytes> is = key.key(record, recno);
        if (was == is) continue;
        if (was) change.removed.push_back({std::move(*was), recno});
        if (is) change.added.push_back({std::move(*is), recno});
    }
}

void ProductionIndex::saveRecalling(std::uint32_t count, std::vector<std::uint32_t> records,
                                    const ReadRecord& read) {
    // As saveMarking(): every key a record gets once live is made before any flag changes.
    adoptDigitCounts(*index_);
    std::vector<MdxIndex::TagChange> unused = noChanges();
    for (const std::uint32_t recno : records) {
        Bytes record = read(recno);
        if (!record.empty()) record[0] = TableFile::kLiveFlag;
        addRecallChanges(unused, recno, record);
        for (MdxIndex::TagChange& change : unused) {
            change.removed.clear();
            change.added.clear();
        }
    }
    recalling_ = std::move(records);
    MdxUndoLog::Contents contents;
    contents.indexedCount = count;
    contents.recalled = recalling_;
    undo_.write(contents);
}

void ProductionIndex::planRecalled(const std::vector<std::uint32_t>& recalled, std::uint32_t count,
                                   const ReadRecord& read) {
    std::vector<MdxIndex::TagChange> changes = noChanges();
    for (const std::uint32_t recno : recalled) addRecallChanges(changes, recno, read(recno));
    const bool none = std::all_of(changes.begin(), changes.end(), [](const auto& change) {
        return change.removed.empty() && change.added.empty();
    });
    planned_ = none ? MdxChanges{} : index_->planChange(changes, {}, limitFor(count));
    MdxUndoLog::Contents contents = plannedUndo(count);
    contents.recalled = recalling_;
    undo_.write(contents);
}

void ProductionIndex::writePages() { index_->apply(planned_); }

void ProductionIndex::finish() { undo_.remove(); }

}  // namespace db
