#include "DbfTable.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <optional>

#include "ByteRangeLock.h"
#include "DbError.h"
#include "DbfHeader.h"
#include "FieldCodec.h"
#include "FileLookup.h"
#include "MemoFile.h"
#include "ParallelScan.h"

namespace db {
namespace {

constexpr std::size_t kScanBlock = 1 << 20;  // bytes read at a time by scan()

// Today's local date as header bytes 1-3 (YY = year - 1900, month, day).
Bytes todayHeaderDate() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &now);
#else
    localtime_r(&now, &tm);
#endif
    return Bytes{static_cast<char>(tm.tm_year), static_cast<char>(tm.tm_mon + 1),
                 static_cast<char>(tm.tm_mday)};
}

std::filesystem::path withExtension(const std::filesystem::path& table, const char* upper,
                                    const char* lower) {
    const std::string ext = table.extension().string();
    const bool isLower = !ext.empty() && ext.back() >= 'a' && ext.back() <= 'z';
    auto p = table;
    return p.replace_extension(isLower ? lower : upper);
}

}  // namespace

DbfTable::~DbfTable() = default;

std::unique_ptr<DbfTable> DbfTable::open(const std::filesystem::path& folder,
                                         std::string_view fileName, Access access) {
    const std::string name(fileName);
    if (name.empty() || name.find_first_of("/\\") != std::string::npos)
        throw DbError("表の名前 " + name + " はファイル名ではありません");
    const auto found = FileLookup::find(folder, name);
    if (!found)
        throw DbError("表 " + name + " が見つかりません (フォルダ " + folder.string() + ")");

    std::unique_ptr<DbfTable> t(new DbfTable());
    t->path_ = *found;
    t->access_ = access;
    const auto mode =
        access == Access::ReadWrite ? FileSystem::Mode::ReadWrite : FileSystem::Mode::Read;
    t->file_ = FileSystem::current().open(t->path_, mode);
    t->info_ = DbfHeader::read(*t->file_, t->fileName());

    const bool hasMemoFields = std::any_of(t->info_.fields.begin(), t->info_.fields.end(),
                                           [](const FieldDef& f) { return f.isMemoType(); });
    if (hasMemoFields) {
        const auto stem = t->path_.stem().string();
        const auto memo = FileLookup::find(folder, stem + ".DBT");
        t->memoPath_ = memo ? *memo : withExtension(t->path_, ".DBT", ".dbt");
        if (memo) {
            const auto style = t->info_.level == 7 || (t->info_.version & 0x08) != 0
                                   ? MemoFile::Style::DBase4
                                   : MemoFile::Style::DBase3;
            t->memo_ = MemoFile::open(*memo, mode, style);
        }
    }
    return t;
}

std::optional<std::size_t> DbfTable::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < info_.fields.size(); ++i)
        if (FileLookup::equalsIgnoreCase(info_.fields[i].name, name)) return i;
    return std::nullopt;
}

std::string DbfTable::fileName() const { return path_.filename().string(); }

std::uint32_t DbfTable::recordCount() {
    const Bytes h = file_->readAt(0, 8);
    if (h.size() < 8) throw DbError("表 " + fileName() + " は壊れています: ヘッダが短すぎます");
    const std::uint64_t size = file_->size();
    const std::uint64_t room =
        size > info_.headerLength ? (size - info_.headerLength) / info_.recordLength : 0;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(DbfHeader::recordCount(h), room));
}

void DbfTable::scan(const std::function<bool(std::uint32_t recno, BytesView record)>& visit) {
    scan(nullptr, visit);
}

void DbfTable::scan(const std::function<bool(std::uint32_t recno, BytesView record)>& filter,
                    const std::function<bool(std::uint32_t recno, BytesView record)>& visit) {
    const std::size_t recLen = info_.recordLength;
    const auto perBlock = static_cast<std::uint32_t>(std::max<std::size_t>(1, kScanBlock / recLen));
    ParallelScan(*file_, info_.headerLength, recordCount(), recLen, perBlock, filter).run(visit);
}

Bytes DbfTable::readRecord(std::uint32_t recno) {
    Bytes r;
    readRecordOf(recno, recordCount(), r);
    return r;
}

const Bytes& DbfTable::readRecordOf(std::uint32_t recno, std::uint32_t count, Bytes& r) {
    if (recno == 0 || recno > count)
        throw DbError("表 " + fileName() + " にレコード " + std::to_string(recno) +
                      " はありません (レコード数 " + std::to_string(count) + ")");
    r.resize(info_.recordLength);
    r.resize(file_->readInto(
        info_.headerLength + static_cast<std::uint64_t>(recno - 1) * info_.recordLength, r.data(),
        info_.recordLength));
    if (r.size() != info_.recordLength)
        throw DbError("表 " + fileName() + " のレコード " + std::to_string(recno) +
                      " が途中で切れています");
    return r;
}

Value DbfTable::decode(std::size_t index, BytesView record) {
    if (index >= info_.fields.size())
        throw DbError("表 " + fileName() + " にフィールド番号 " + std::to_string(index) +
                      " はありません");
    const FieldDef& f = info_.fields[index];
    const FieldCodec codec(path_, info_.version);
    if (record.size() < f.offset + f.length)
        throw DbError(codec.where(f) + ": レコードが短すぎます");
    const BytesView raw = record.substr(f.offset, f.length);
    if (!f.isMemoType()) return codec.decode(f, raw);

    const auto block = codec.memoBlock(f, raw);
    if (!block) return {};
    if (!memo_)
        throw DbError(codec.where(f) + ": メモファイル " + memoPath_.filename().string() +
                      " がありません");
    Bytes content = memo_->read(*block, codec.where(f));
    if (content.empty()) return {};
    if (f.type == 'M') return Text{std::move(content)};
    return Blob{std::move(content)};
}

}  // namespace db

namespace db {

void DbfTable::checkValue(std::size_t index, const Value& value) const {
    if (index >= info_.fields.size())
        throw DbError("表 " + fileName() + " にフィールド番号 " + std::to_string(index) +
                      " はありません");
    const FieldDef& f = info_.fields[index];
    const FieldCodec codec(path_, info_.version);
    if (!f.isMemoType()) {
        codec.check(f, value);
        return;
    }
    // Memo content needs a memo file that can take it: checked here too, so that a batch
    // checked value by value is not refused halfway through its appends.
    if (!codec.memoContent(f, value)) return;
    if (!memo_)
        throw DbError("表 " + fileName() + " のメモファイル " + memoPath_.filename().string() +
                      " がないため、メモを含むレコードを追加できません");
    // Once per opened table: the append itself checks the memo file again under its lock.
    if (memoFileChecked_) return;
    memo_->checkAppendable("表 " + fileName() + " のフィールド " + f.name);
    memoFileChecked_ = true;
}

void DbfTable::append(const std::vector<Value>& values) { appendAll(std::span(&values, 1)); }

void DbfTable::appendRows(const std::vector<std::vector<Value>>& rows) {
    if (!rows.empty()) appendAll(rows);
}

EncodedRecord DbfTable::encodeRecord(const std::vector<Value>& values, ByteArena& arena) const {
    if (values.size() != info_.fields.size())
        throw DbError("表 " + fileName() + " に追加する値の数 " + std::to_string(values.size()) +
                      " がフィールド数 " + std::to_string(info_.fields.size()) + " と違います");
    const FieldCodec codec(path_, info_.version);
    EncodedRecord out;
    char* record = arena.take(info_.recordLength);
    std::memset(record, ' ', info_.recordLength);  // also bytes no field covers
    out.record = BytesView(record, info_.recordLength);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const FieldDef& f = info_.fields[i];
        char* at = record + f.offset;
        if (f.isMemoType()) {
            if (auto content = codec.memoContent(f, values[i])) out.memos.emplace_back(i, *content);
            const Bytes blank = codec.memoPointer(f, std::nullopt);
            std::memcpy(at, blank.data(), blank.size());
        } else {
            codec.encodeInto(f, values[i], at);
        }
    }
    return out;
}

void DbfTable::appendAll(std::span<const std::vector<Value>> rows) {
    ByteArena arena;
    std::vector<EncodedRecord> encoded;
    encoded.reserve(rows.size());
    for (const std::vector<Value>& values : rows) encoded.push_back(encodeRecord(values, arena));
    appendEncoded(encoded);
}

void DbfTable::appendEncoded(std::span<const EncodedRecord> rows) {
    if (rows.empty()) return;
    const std::string name = fileName();
    if (access_ != Access::ReadWrite)
        throw DbError("表 " + name + " は読み取り専用で開かれているため追加できません");
    const std::size_t recLen = info_.recordLength;

    // 1. The records are laid out one after the other, followed by the end-of-file mark;
    //    every value was encoded and checked before (encodeRecord).
    const FieldCodec codec(path_, info_.version);
    Bytes& records = writeBuffer_;  // kept between appends: fresh memory costs page faults
    records.clear();
    records.reserve(rows.size() * recLen + 1);
    struct Memo {
        std::size_t at;  // where the memo pointer goes in records
        const FieldDef* field;
    };
    std::vector<Memo> memos;
    std::vector<BytesView> memoContents;
    for (const EncodedRecord& row : rows) {
        if (row.record.size() != recLen)
            throw DbError("表 " + name + " に追加するレコードの長さ " +
                          std::to_string(row.record.size()) + " がレコード長 " +
                          std::to_string(recLen) + " と違います");
        for (const auto& [column, content] : row.memos) {
            memos.push_back(
                {records.size() + info_.fields.at(column).offset, &info_.fields[column]});
            memoContents.push_back(content);
        }
        records += row.record;
    }
    records += '\x1A';
    if (!memos.empty() && !memo_)
        throw DbError("表 " + name + " のメモファイル " + memoPath_.filename().string() +
                      " がないため、メモを含むレコードを追加できません");

    // 2. Append lock and header lock together, so no other appender or table locker runs.
    //    The header lock is taken first (as other dBASE programs do); when the append lock
    //    is busy both are let go and tried again, so no two lockers can wait on each other.
    const std::string busy = "表 " + name + " は他の利用者が更新中です";
    std::optional<ByteRangeLock> appendLock;
    std::optional<ByteRangeLock> headerLock;
    const auto deadline = std::chrono::steady_clock::now() + ByteRangeLock::timeout();
    for (int attempt = 0;; ++attempt) {
        headerLock.emplace(*file_, ByteRangeLock::kHeaderLock, 1, busy);
        appendLock.emplace(*file_, ByteRangeLock::kAppendLock, 1);
        if (appendLock->held()) break;
        appendLock.reset();
        headerLock.reset();
        if (std::chrono::steady_clock::now() >= deadline) throw DbError(busy);
        ByteRangeLock::pause(attempt);
    }

    // 3. Re-read the header: another program may have appended since the table was opened.
    const Bytes h = file_->readAt(0, 32);
    if (h.size() < 32) throw DbError("表 " + name + " は壊れています: ヘッダが短すぎます");
    if (DbfHeader::headerLength(h) != info_.headerLength ||
        DbfHeader::recordLength(h) != info_.recordLength ||
        static_cast<std::uint8_t>(h[0]) != info_.version)
        throw DbError("表 " + name + " の構造が開いた後に変わりました");
    if (h[28] != 0) {
        const auto mdx = FileLookup::find(path_.parent_path(), path_.stem().string() + ".MDX");
        if (mdx)
            throw DbError("表 " + name + " には索引 (" + mdx->filename().string() +
                          ") があるため追加できません");
    }
    const std::uint32_t count = DbfHeader::recordCount(h);
    const std::uint64_t at = info_.headerLength + static_cast<std::uint64_t>(count) * recLen;
    if (at > file_->size())
        throw DbError("表 " + name + " は壊れています: ヘッダのレコード数 " +
                      std::to_string(count) + " がファイルの大きさを越えています");
    if (rows.size() > 0xFFFFFFFFu - count)
        throw DbError("表 " + name + " はこれ以上レコードを追加できません");
    const auto added = static_cast<std::uint32_t>(rows.size());
    const std::uint32_t newCount = count + added;

    // 4. Lock the new records (record n's lock byte lies just below record n - 1's, so
    //    theirs form one range), then let other lockers of single records in again.
    ByteRangeLock recordLocks(*file_, ByteRangeLock::recordLock(newCount), added, busy);
    headerLock->release();

    // 5. Memo blocks first, so no record ever points at a value not yet written.
    if (!memos.empty()) {
        const std::vector<std::uint32_t> blocks =
            memo_->appendAll(memoContents, codec.where(*memos.front().field));
        for (std::size_t m = 0; m < memos.size(); ++m)
            records.replace(memos[m].at, memos[m].field->length,
                            codec.memoPointer(*memos[m].field, blocks[m]));
    }

    // 6. The records and 7. the end-of-file mark, 8. the record count and the date.
    file_->writeAt(at, records);
    Bytes dateAndCount = todayHeaderDate();
    for (int i = 0; i < 4; ++i) dateAndCount += static_cast<char>((newCount >> (8 * i)) & 0xFF);
    file_->writeAt(1, dateAndCount);
    recordLocks.release();
    appendLock->release();
}

bool DbfTable::markDeleted(std::uint32_t recno, std::optional<BytesView> expected) {
    const std::string name = fileName();
    if (access_ != Access::ReadWrite)
        throw DbError("表 " + name + " は読み取り専用で開かれているため削除できません");
    if (recno == 0) throw DbError("表 " + name + " にレコード 0 はありません");
    const std::string busy =
        "表 " + name + " のレコード " + std::to_string(recno) + " は他の利用者が更新中です";
    // The header lock is held only while the record lock is taken, as other dBASE
    // programs do, so a program holding the whole table keeps us out. A busy record lock
    // is waited for with the header lock let go, so other programs' appends and edits
    // are not held up meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + ByteRangeLock::timeout();
    std::optional<ByteRangeLock> recordLock;
    for (int attempt = 0;; ++attempt) {
        {
            ByteRangeLock headerLock(*file_, ByteRangeLock::kHeaderLock, 1, busy);
            recordLock.emplace(*file_, ByteRangeLock::recordLock(recno), 1);
        }
        if (recordLock->held()) break;
        recordLock.reset();
        if (std::chrono::steady_clock::now() >= deadline) throw DbError(busy);
        ByteRangeLock::pause(attempt);
    }

    const Bytes current = readRecord(recno);
    if (isDeleted(current)) return false;
    if (expected && current != *expected) return false;
    file_->writeAt(info_.headerLength + static_cast<std::uint64_t>(recno - 1) * info_.recordLength,
                   "*");
    recordLock->release();
    return true;
}

std::vector<bool> DbfTable::markDeletedAll(
    const std::vector<std::pair<std::uint32_t, BytesView>>& records) {
    const std::string name = fileName();
    if (access_ != Access::ReadWrite)
        throw DbError("表 " + name + " は読み取り専用で開かれているため削除できません");
    for (const auto& entry : records)
        if (entry.first == 0) throw DbError("表 " + name + " にレコード 0 はありません");

    // The record locks held by this call (offset, length), let go when it ends, also on
    // an error.
    struct HeldLocks {
        File& file;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        void release(std::size_t i) {
            file.unlock(ranges[i].first, ranges[i].second);
            ranges[i].second = 0;
        }
        ~HeldLocks() {
            for (const auto& [offset, length] : ranges) {
                if (length == 0) continue;
                try {
                    file.unlock(offset, length);
                } catch (const DbError&) {
                    // Cannot be reported here; the system drops the lock with the file.
                }
            }
        }
    } held{*file_, {}};

    constexpr std::size_t kRun = 256;  // records locked under one hold of the header lock
    Bytes readBuffer;
    std::vector<bool> marked(records.size(), false);
    for (std::size_t next = 0; next < records.size();) {
        // A run: up to kRun records in ascending order. Their lock bytes lie in one range
        // (record n's just below record n - 1's), which is locked at once when no other
        // holder has any lock in it; the records between them are then locked too, for
        // the few milliseconds the run takes. Otherwise each record's lock is tried on its
        // own and the run stops at a busy one. The header lock is held only while the
        // locks are taken, as in markDeleted.
        std::size_t end = next + 1;
        while (end < records.size() && end - next < kRun &&
               records[end].first > records[end - 1].first)
            ++end;
        held.ranges.clear();
        {
            ByteRangeLock headerLock(*file_, ByteRangeLock::kHeaderLock, 1,
                                     "表 " + name + " のレコード " +
                                         std::to_string(records[next].first) +
                                         " は他の利用者が更新中です");
            const std::uint64_t low = ByteRangeLock::recordLock(records[end - 1].first);
            const std::uint64_t length = records[end - 1].first - records[next].first + 1;
            if (file_->tryLock(low, length)) {
                held.ranges.emplace_back(low, length);
            } else {
                std::size_t locked = next;
                while (locked < end &&
                       file_->tryLock(ByteRangeLock::recordLock(records[locked].first), 1)) {
                    held.ranges.emplace_back(ByteRangeLock::recordLock(records[locked].first), 1);
                    ++locked;
                }
                end = locked;
            }
        }
        if (end == next) {  // its lock is busy: wait for it alone
            marked[next] = markDeleted(records[next].first, records[next].second);
            ++next;
            continue;
        }
        const bool oneRange = held.ranges.size() == 1 && end - next > 1;
        const std::uint32_t count = recordCount();
        for (std::size_t i = next; i < end; ++i) {
            const std::uint32_t recno = records[i].first;
            const Bytes& current = readRecordOf(recno, count, readBuffer);
            if (!isDeleted(current) && current == records[i].second) {
                file_->writeAt(
                    info_.headerLength + static_cast<std::uint64_t>(recno - 1) * info_.recordLength,
                    "*");
                marked[i] = true;
            }
            if (!oneRange) held.release(i - next);
        }
        if (oneRange) held.release(0);
        next = end;
    }
    return marked;
}

}  // namespace db
