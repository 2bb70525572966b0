#include "TableFile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <optional>

#include "AsciiText.h"
#include "BackgroundWriteback.h"
#include "ByteRangeLock.h"
#include "Date.h"
#include "DbError.h"
#include "DbfHeader.h"
#include "FieldCodec.h"
#include "FileLookup.h"
#include "Hash64.h"
#include "LittleEndian.h"
#include "MemoFile.h"
#include "ParallelScan.h"
#include "PathText.h"

namespace db {
namespace {

constexpr std::size_t kScanBlock = 1 << 20;  // bytes read at a time by scan()
// Bytes of unlisted records readRecords() reads through rather than start another read:
// copying them costs less than a call to the system.
constexpr std::uint64_t kReadGap = 8192;
constexpr std::size_t kMarkRun = 256;  // records locked under one hold of the header lock

// Today's local date as header bytes 1-3 (YY = year - 1900, month, day).
Bytes todayHeaderDate() {
    const Date today = Date::today();
    return Bytes{static_cast<char>(today.year - 1900), static_cast<char>(today.month),
                 static_cast<char>(today.day)};
}

}  // namespace

TableFile::TableFile(const std::filesystem::path& folder, std::string_view fileName, Access access)
    : access_(access) {
    const std::string name(fileName);
    if (name.empty() || name.find_first_of("/\\") != std::string::npos)
        throw DbError("表の名前 " + name + " はファイル名ではありません");
    const auto found = FileLookup::find(folder, name);
    if (!found)
        throw DbError("表 " + name + " が見つかりません (フォルダ " + pathText(folder) + ")");
    path_ = *found;
    const auto mode =
        access == Access::ReadOnly ? FileSystem::Mode::Read : FileSystem::Mode::ReadWrite;
    file_ = FileSystem::current().open(path_, mode);
    info_ = DbfHeader::read(*file_, this->fileName());
    openMemo(access == Access::Delete ? FileSystem::Mode::Read : mode);
}

TableFile::~TableFile() = default;

void TableFile::openMemo(FileSystem::Mode mode) {
    const bool hasMemoFields = std::any_of(info_.fields.begin(), info_.fields.end(),
                                           [](const FieldDef& f) { return f.isMemoType(); });
    if (!hasMemoFields) return;
    const auto memo = FileLookup::findSibling(path_, ".DBT");
    memoPath_ = memo ? *memo : FileLookup::siblingPath(path_, ".DBT");
    if (!memo) return;
    // The table's style; a dBASE III table's memo file may turn out to be written in
    // dBASE IV style (MemoFile::open finds out).
    const auto style = info_.level == 7 || (info_.version & 0x08) != 0 ? MemoFile::Style::DBase4
                                                                       : MemoFile::Style::DBase3;
    memo_ = MemoFile::open(*memo, mode, style);
}

std::optional<std::size_t> TableFile::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < info_.fields.size(); ++i)
        if (AsciiText::equalsIgnoreCase(info_.fields[i].name, name)) return i;
    return std::nullopt;
}

std::string TableFile::fileName() const { return pathText(path_.filename()); }

DbError TableFile::noMemoFile() const {
    return error("のメモファイル " + pathText(memoPath_.filename()) +
                 " がないため、メモを含むレコードを追加できません");
}

DbError TableFile::error(std::string_view rest) const {
    return DbError("表 " + fileName() + " " + std::string(rest));
}

std::string TableFile::busyMessage(std::string_view part) const {
    return "表 " + fileName() + std::string(part) + "は他の利用者が更新中です";
}

void TableFile::refuseFlag(std::uint32_t recno, BytesView record) const {
    std::string flag = "がありません";
    if (!record.empty()) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(record[0]));
        flag = std::string(hex) + " は空白でも * でもありません";
    }
    throw error("は壊れています: レコード " + std::to_string(recno) + " の削除フラグ " + flag);
}

TableFile::RecordsInFile TableFile::recordsInFile() {
    // The count before the size: an appender writes its records before their count, so
    // a count read first is never ahead of the size read after it.
    const Bytes h = file_->readAt(0, 8);
    if (h.size() < 8) throw error("は壊れています: ヘッダが短すぎます");
    const std::uint32_t counted = DbfHeader::recordCount(h);
    const std::uint64_t size = file_->size();
    const std::uint64_t room =
        size > info_.headerLength ? (size - info_.headerLength) / info_.recordLength : 0;
    return {counted, static_cast<std::uint32_t>(std::min<std::uint64_t>(counted, room))};
}

void TableFile::checkWhole(const RecordsInFile& records) const {
    if (records.whole < records.counted)
        throw error("は壊れています: ヘッダのレコード数 " + std::to_string(records.counted) +
                    " にファイルの大きさが足りません (レコード " + std::to_string(records.whole) +
                    " 件分)");
}

std::uint32_t TableFile::recordCount() {
    const RecordsInFile records = recordsInFile();
    checkWhole(records);
    return records.counted;
}

void TableFile::scan(const std::function<bool(std::uint32_t recno, BytesView record)>& visit) {
    scan(nullptr, visit);
}

void TableFile::scan(const std::function<bool(std::uint32_t recno, BytesView record)>& filter,
                     const std::function<bool(std::uint32_t recno, BytesView record)>& visit) {
    scanRecords(recordCount(), filter, visit);
}

void TableFile::scanFirst(std::uint32_t count,
                          const std::function<bool(std::uint32_t recno, BytesView record)>& visit) {
    scanRecords(count, nullptr, visit);
}

void TableFile::scanRecords(
    std::uint32_t count, const std::function<bool(std::uint32_t recno, BytesView record)>& filter,
    const std::function<bool(std::uint32_t recno, BytesView record)>& visit) {
    const std::size_t recLen = info_.recordLength;
    const auto perBlock = static_cast<std::uint32_t>(std::max<std::size_t>(1, kScanBlock / recLen));
    bool stopped = false;
    ParallelScan(*file_, info_.headerLength, count, recLen, perBlock, filter)
        .run([&](std::uint32_t recno, BytesView record) {
            if (visit(recno, record)) return true;
            stopped = true;
            return false;
        });
    // A read that came back short ended the scan early: the file lost records while it
    // was read. That is refused, not taken for the end of the table.
    if (!stopped && info_.headerLength + static_cast<std::uint64_t>(count) * recLen > file_->size())
        throw error("は読んでいる間に短くなりました: レコード数 " + std::to_string(count) +
                    " にファイルの大きさが足りません");
}

Bytes TableFile::readRecord(std::uint32_t recno) {
    Bytes r;
    readRecordOf(recno, recordCount(), r);
    return r;
}

void TableFile::readRecords(
    std::span<const std::uint32_t> recnos,
    const std::function<void(std::uint32_t recno, BytesView record)>& visit) {
    const std::uint32_t count = recordCount();
    const std::uint64_t recLen = info_.recordLength;
    Bytes block;
    for (std::size_t first = 0; first < recnos.size();) {
        // The run of records read together: ascending, each within kReadGap bytes of the
        // one before, all within one scan block.
        std::size_t end = first + 1;
        while (end < recnos.size() && recnos[end] > recnos[end - 1] &&
               (recnos[end] - recnos[end - 1] - 1) * recLen <= kReadGap &&
               (std::uint64_t{recnos[end]} - recnos[first] + 1) * recLen <= kScanBlock)
            ++end;
        const std::uint32_t from = recnos[first];
        const std::uint32_t to = recnos[end - 1];
        if (from == 0 || to > count) {
            // The first record out of range, reported as readRecord() reports it.
            for (std::size_t i = first; i < end; ++i)
                if (recnos[i] == 0 || recnos[i] > count) readRecordOf(recnos[i], count, block);
        }
        const std::size_t length = static_cast<std::size_t>((to - from + 1) * recLen);
        block.resize(length);
        const std::size_t got = file_->readInto(recordOffset(from), block.data(), length);
        for (std::size_t i = first; i < end; ++i) {
            const std::uint64_t at = (recnos[i] - from) * recLen;
            if (at + recLen > got)
                throw error("のレコード " + std::to_string(recnos[i]) + " が途中で切れています");
            visit(recnos[i], BytesView(block).substr(at, recLen));
        }
        first = end;
    }
}

const Bytes& TableFile::readRecordOf(std::uint32_t recno, std::uint32_t count, Bytes& r) {
    if (recno == 0 || recno > count)
        throw error("にレコード " + std::to_string(recno) + " はありません (レコード数 " +
                    std::to_string(count) + ")");
    r.resize(info_.recordLength);
    r.resize(file_->readInto(
        info_.headerLength + static_cast<std::uint64_t>(recno - 1) * info_.recordLength, r.data(),
        info_.recordLength));
    if (r.size() != info_.recordLength)
        throw error("のレコード " + std::to_string(recno) + " が途中で切れています");
    return r;
}

Value TableFile::decode(std::size_t index, BytesView record) {
    if (index >= info_.fields.size())
        throw error("にフィールド番号 " + std::to_string(index) + " はありません");
    const FieldDef& f = info_.fields[index];
    const FieldCodec codec(path_, info_.version);
    if (record.size() < f.offset + f.length)
        throw DbError(codec.where(f) + ": レコードが短すぎます");
    const BytesView raw = record.substr(f.offset, f.length);
    if (!f.isMemoType()) return codec.decode(f, raw);

    const auto block = codec.memoBlock(f, raw);
    if (!block) return {};
    if (!memo_)
        throw DbError(codec.where(f) + ": メモファイル " + pathText(memoPath_.filename()) +
                      " がありません");
    Bytes content = memo_->read(*block, codec.where(f));
    if (content.empty()) return {};
    if (f.type == 'M') return Text{std::move(content)};
    return Blob{std::move(content)};
}

void TableFile::checkValue(std::size_t index, const Value& value) const {
    if (index >= info_.fields.size())
        throw error("にフィールド番号 " + std::to_string(index) + " はありません");
    const FieldDef& f = info_.fields[index];
    const FieldCodec codec(path_, info_.version);
    if (!f.isMemoType()) {
        codec.check(f, value);
        return;
    }
    // Memo content needs a memo file that can take it: checked here too, so that a batch
    // checked value by value is not refused halfway through its appends.
    if (!codec.memoContent(f, value)) return;
    if (!memo_) throw noMemoFile();
    // Once per opened table: the append itself checks the memo file again under its lock.
    if (memoFileChecked_) return;
    memo_->checkAppendable("表 " + fileName() + " のフィールド " + f.name);
    memoFileChecked_ = true;
}

bool TableFile::copyColumnExact(std::size_t index, BytesView raw, const FieldDef& to,
                                char* out) const {
    const FieldDef& f = info_.fields.at(index);
    if (raw.size() != f.length) return false;
    return FieldCodec(path_, info_.version).copyExact(f, raw, to, out);
}

EncodedRecord TableFile::encodeRecord(const std::vector<Value>& values, ByteArena& arena,
                                      const ExactColumns* exact) const {
    if (values.size() != info_.fields.size())
        throw error("に追加する値の数 " + std::to_string(values.size()) + " がフィールド数 " +
                    std::to_string(info_.fields.size()) + " と違います");
    const FieldCodec codec(path_, info_.version);
    EncodedRecord out;
    char* record = arena.take(info_.recordLength);
    std::memset(record, ' ', info_.recordLength);  // also bytes no field covers
    out.record = BytesView(record, info_.recordLength);
    const auto exactAt = [&](std::size_t i) -> const char* {
        const bool given = exact && i < exact->size() && (*exact)[i] &&
                           (*exact)[i]->size() == info_.fields[i].length;
        return given ? (*exact)[i]->data() : nullptr;
    };
    for (std::size_t i = 0; i < values.size(); ++i) {
        const FieldDef& f = info_.fields[i];
        char* at = record + f.offset;
        if (const char* from = exactAt(i)) {
            // Neighbouring columns whose given bytes also lie side by side (as a record
            // image gives them) are copied in one piece: a copy per column costs more than
            // its bytes.
            std::size_t bytes = f.length;
            while (i + 1 < values.size() && exactAt(i + 1) == from + bytes &&
                   info_.fields[i + 1].offset == f.offset + bytes) {
                ++i;
                bytes += info_.fields[i].length;
            }
            std::memcpy(at, from, bytes);
        } else if (f.isMemoType()) {
            if (auto content = codec.memoContent(f, values[i])) out.memos.emplace_back(i, *content);
            const Bytes blank = codec.memoPointer(f, std::nullopt);
            std::memcpy(at, blank.data(), blank.size());
        } else {
            codec.encodeInto(f, values[i], at);
        }
    }
    return out;
}

void TableFile::blankMemoPointers(Bytes& record) const {
    const FieldCodec codec(path_, info_.version);
    for (const FieldDef& f : info_.fields)
        if (f.isMemoType() && f.offset + f.length <= record.size())
            record.replace(f.offset, f.length, codec.memoPointer(f, std::nullopt));
}

void TableFile::requireWritable(const char* what) const {
    if (access_ == Access::ReadOnly)
        throw error("は読み取り専用で開かれているため" + std::string(what) + "できません");
}

std::uint64_t TableFile::appendedSize(std::span<const EncodedRecord> rows) const {
    std::uint64_t bytes = 1;  // the end-of-file mark
    for (const EncodedRecord& row : rows) {
        bytes += info_.recordLength;
        if (memo_)
            for (const auto& memo : row.memos) bytes += memo_->appendedSize(memo.second.size());
    }
    return bytes;
}

std::uint64_t TableFile::memoSpaceBound(std::uint64_t contentBytes, std::uint64_t values) const {
    // Each value takes its content, its mark or length, and at most a block's padding.
    if (!memo_) return 0;
    return contentBytes + values * (memo_->appendedSize(0) + memo_->blockSize());
}

std::uint64_t TableFile::memoFileSize() const {
    std::error_code ec;
    const std::uintmax_t size = memoPath_.empty() ? 0 : std::filesystem::file_size(memoPath_, ec);
    return ec ? 0 : size;
}

void TableFile::checkRows(std::span<const EncodedRecord> rows) const {
    bool anyMemo = false;
    for (const EncodedRecord& row : rows) {
        if (row.record.size() != info_.recordLength)
            throw error("に追加するレコードの長さ " + std::to_string(row.record.size()) +
                        " がレコード長 " + std::to_string(info_.recordLength) + " と違います");
        anyMemo = anyMemo || !row.memos.empty();
    }
    if (anyMemo && !memo_) throw noMemoFile();
}

void TableFile::requireSpace(std::uint64_t needed, std::string_view purpose) const {
    const std::uint64_t free = FileSystem::current().freeSpace(path_.parent_path());
    if (needed > free)
        throw error(std::string(purpose) + " " + std::to_string(needed) +
                    " バイトを書き込むにはディスクの空きが足りません (空き " +
                    std::to_string(free) + " バイト)");
}

void TableFile::lockForAppend(AppendLocks& locks) {
    // The header lock is taken first (as other dBASE programs do); when the append lock is
    // busy both are let go and tried again, so no two lockers can wait on each other.
    const std::string busy = busyMessage();
    const bool held = ByteRangeLock::retry([&] {
        locks.header.emplace(*file_, ByteRangeLock::kHeaderLock, 1, busy);
        locks.append.emplace(*file_, ByteRangeLock::kAppendLock, 1);
        if (locks.append->held()) return true;
        locks.append.reset();
        locks.header.reset();
        return false;
    });
    if (!held) throw DbError(busy);
}

TableFile::Rechecked TableFile::recheckHeader() {
    const Bytes h = file_->readAt(0, 32);
    if (h.size() < 32) throw error("は壊れています: ヘッダが短すぎます");
    if (DbfHeader::headerLength(h) != info_.headerLength ||
        DbfHeader::recordLength(h) != info_.recordLength ||
        static_cast<std::uint8_t>(h[0]) != info_.version)
        throw error("の構造が開いた後に変わりました");
    const std::uint32_t count = DbfHeader::recordCount(h);
    if (info_.headerLength + static_cast<std::uint64_t>(count) * info_.recordLength > file_->size())
        throw error("は壊れています: ヘッダのレコード数 " + std::to_string(count) +
                    " がファイルの大きさを越えています");
    return {count, h[28] != 0};
}

void TableFile::readRange(std::uint32_t from, std::uint32_t to,
                          const std::function<void(std::uint32_t recno, BytesView record)>& visit) {
    std::vector<std::uint32_t> recnos;
    const auto perRead = static_cast<std::uint32_t>(
        std::max<std::size_t>(1, kScanBlock / std::max<std::size_t>(1, info_.recordLength)));
    for (std::uint32_t first = from; first <= to && first != 0;) {
        const std::uint32_t last = to - first < perRead ? to : first + perRead - 1;
        recnos.clear();
        for (std::uint32_t r = first; r <= last; ++r) recnos.push_back(r);
        readRecords(recnos, visit);
        if (last == to) break;
        first = last + 1;
    }
}

std::optional<std::uint32_t> TableFile::highestMemoBlock(std::uint32_t count, bool lastOnly) {
    // The last records looked at with lastOnly: one read's worth, enough to pass a run of
    // records without memo values at the end of the table.
    constexpr std::uint32_t kLast = 256;
    std::vector<const FieldDef*> memoFields;
    for (const FieldDef& f : info_.fields)
        if (f.isMemoType()) memoFields.push_back(&f);
    const FieldCodec codec(path_, info_.version);
    std::optional<std::uint32_t> highest;
    const auto visit = [&](std::uint32_t, BytesView record) {
        for (const FieldDef* f : memoFields) {
            const auto at = codec.memoBlock(*f, record.substr(f->offset, f->length));
            if (at && (!highest || *at > *highest)) highest = at;
        }
        return true;
    };
    if (!lastOnly) {
        scanFirst(count, visit);
    } else if (count > 0) {
        readRange(count > kLast ? count - kLast + 1 : 1, count, visit);
    }
    return highest;
}

bool TableFile::noRecordLocked(std::uint32_t count) {
    if (count == 0) return true;
    // Record n's lock byte lies just below record n - 1's: records 1 to count are one range.
    const ByteRangeLock all(*file_, ByteRangeLock::recordLock(count), count);
    return all.held();
}

std::vector<std::uint32_t> TableFile::writeMemos(std::span<const EncodedRecord> rows,
                                                 std::uint32_t count) {
    std::vector<BytesView> contents;
    const FieldDef* first = nullptr;
    for (const EncodedRecord& row : rows)
        for (const auto& [column, content] : row.memos) {
            if (!first) first = &info_.fields.at(column);
            contents.push_back(content);
        }
    if (contents.empty()) return {};
    const MemoFile::Claims claims{[&](bool lastOnly) { return highestMemoBlock(count, lastOnly); },
                                  [&] { return noRecordLocked(count); }};
    return memo_->appendAll(contents, FieldCodec(path_, info_.version).where(*first), claims);
}

void TableFile::writeRecords(std::span<const EncodedRecord> rows,
                             const std::vector<std::uint32_t>& blocks, std::uint32_t count) {
    // Written in pieces of up to 256 records, each with its memo pointers filled in; the
    // end-of-file mark follows the last.
    constexpr std::size_t kPiece = 256;
    const FieldCodec codec(path_, info_.version);
    const std::size_t recLen = info_.recordLength;
    Bytes& piece = writeBuffer_;  // kept between appends: fresh memory costs page faults
    std::uint64_t at = info_.headerLength + static_cast<std::uint64_t>(count) * recLen;
    std::size_t memo = 0;
    for (std::size_t from = 0; from < rows.size(); from += kPiece) {
        piece.clear();
        for (std::size_t i = from; i < std::min(rows.size(), from + kPiece); ++i) {
            const std::size_t start = piece.size();
            piece += rows[i].record;
            for (const auto& entry : rows[i].memos) {
                const FieldDef& f = info_.fields[entry.first];
                piece.replace(start + f.offset, f.length, codec.memoPointer(f, blocks[memo++]));
            }
        }
        if (from + kPiece >= rows.size()) piece += '\x1A';
        file_->writeAt(at, piece);
        at += piece.size();
    }
    file_->sync();
}

void TableFile::commitCount(std::uint32_t newCount) {
    Bytes dateAndCount = todayHeaderDate();
    LittleEndian::append32(dateAndCount, newCount);
    file_->writeAt(1, dateAndCount);
    file_->sync();
}

std::uint32_t TableFile::countAfter(std::uint32_t count, std::size_t rows) const {
    if (rows > 0xFFFFFFFFu - count) throw error("はこれ以上レコードを追加できません");
    return static_cast<std::uint32_t>(count + rows);
}

std::uint64_t TableFile::contentHash(BytesView record) {
    return hash64(record.substr(std::min<std::size_t>(1, record.size())));
}

TableFile::MarkOutcome TableFile::markOne(std::uint32_t recno,
                                          std::optional<std::uint64_t> expected,
                                          const StillWanted& stillWanted, char flag) {
    // The header lock is held only while the record lock is taken, as other dBASE
    // programs do, so a program holding the whole table keeps us out. A busy record lock
    // is waited for with the header lock let go, so other programs' appends and edits
    // are not held up meanwhile.
    std::optional<ByteRangeLock> recordLock;
    const bool held = ByteRangeLock::retry([&] {
        ByteRangeLock headerLock(*file_, ByteRangeLock::kHeaderLock, 1, busyMessage(" のヘッダ"));
        recordLock.emplace(*file_, ByteRangeLock::recordLock(recno), 1);
        return recordLock->held();
    });
    if (!held) return MarkOutcome::Busy;
    Bytes current;
    readRecordOf(recno, recordCount(), current);
    return markIfExpected(recno, current, expected, stillWanted, flag);
}

TableFile::MarkOutcome TableFile::markIfExpected(std::uint32_t recno, BytesView current,
                                                 std::optional<std::uint64_t> expected,
                                                 const StillWanted& stillWanted, char flag) {
    // Only a record holding the other flag changes: a delete takes live records, a recall
    // deleted ones.
    if (isLive(recno, current) != (flag == kDeletedFlag) ||
        (expected && contentHash(current) != *expected) ||
        (stillWanted && !stillWanted(recno, current)))
        return MarkOutcome::Unchanged;
    file_->writeAt(recordOffset(recno), BytesView(&flag, 1));
    return MarkOutcome::Marked;
}

bool TableFile::markDeleted(std::uint32_t recno, std::optional<BytesView> expected) {
    requireWritable("削除");
    if (recno == 0) throw error("にレコード 0 はありません");
    const MarkOutcome outcome = markOne(
        recno, expected ? std::optional(contentHash(*expected)) : std::nullopt, {}, kDeletedFlag);
    if (outcome == MarkOutcome::Busy)
        throw DbError(busyMessage(" のレコード " + std::to_string(recno) + " "));
    if (outcome == MarkOutcome::Marked) file_->sync();
    return outcome == MarkOutcome::Marked;
}

std::vector<TableFile::MarkOutcome> TableFile::markDeletedAll(
    const std::vector<std::pair<std::uint32_t, BytesView>>& records) {
    std::vector<Expected> expected;
    expected.reserve(records.size());
    for (const auto& [recno, bytes] : records) expected.push_back({recno, contentHash(bytes)});
    return markDeletedAll(expected);
}

struct TableFile::RunLocks {
    std::optional<ByteRangeLock> range;  // the run's whole range, or
    std::deque<ByteRangeLock> single;    // each record's lock, in the run's order
};

std::vector<TableFile::MarkOutcome> TableFile::markDeletedAll(std::span<const Expected> records,
                                                              const StillWanted& stillWanted) {
    requireWritable("削除");
    return setFlagAll(records, stillWanted, kDeletedFlag);
}

std::vector<TableFile::MarkOutcome> TableFile::recallAll(std::span<const Expected> records,
                                                         const StillWanted& stillWanted) {
    requireWritable("削除の取り消し");
    return setFlagAll(records, stillWanted, kLiveFlag);
}

std::vector<TableFile::MarkOutcome> TableFile::setFlagAll(std::span<const Expected> records,
                                                          const StillWanted& stillWanted,
                                                          char flag) {
    requireRecordNumbers(records);
    std::vector<MarkOutcome> outcomes(records.size(), MarkOutcome::Unchanged);
    // The marked runs go on their way to the disk while the next run is marked, so the
    // sync at the end has little left to wait for.
    std::optional<BackgroundWriteback> writeback;
    if (records.size() > kMarkRun) writeback.emplace(*file_);
    for (std::size_t next = 0; next < records.size();) {
        std::size_t end = runEnd(records, next);
        RunLocks locks;
        lockRun(records, next, end, locks);
        if (end == next) {  // its lock is busy: wait for it alone, holding no other lock
            outcomes[next] = markOne(records[next].recno, records[next].hash, stillWanted, flag);
            ++next;
            continue;
        }
        markRun(records, next, end, locks, stillWanted, flag, outcomes);
        if (writeback)
            writeback->send(
                recordOffset(records[next].recno),
                recordOffset(records[end - 1].recno) + 1 - recordOffset(records[next].recno));
        next = end;
    }
    writeback.reset();
    // Durable before anyone is told the records are gone.
    if (std::find(outcomes.begin(), outcomes.end(), MarkOutcome::Marked) != outcomes.end())
        file_->sync();
    return outcomes;
}

void TableFile::requireRecordNumbers(std::span<const Expected> records) const {
    for (const Expected& entry : records)
        if (entry.recno == 0) throw error("にレコード 0 はありません");
}

std::size_t TableFile::runEnd(std::span<const Expected> records, std::size_t next) {
    std::size_t end = next + 1;
    while (end < records.size() && end - next < kMarkRun &&
           records[end].recno > records[end - 1].recno)
        ++end;
    return end;
}

void TableFile::lockRun(std::span<const Expected> records, std::size_t next, std::size_t& end,
                        RunLocks& locks) {
    // Record n's lock byte lies just below record n - 1's, so a run's lock bytes form one
    // range; the records between the run's are then locked too, for the few milliseconds
    // the run takes. The header lock is held only while the locks are taken.
    ByteRangeLock headerLock(*file_, ByteRangeLock::kHeaderLock, 1, busyMessage(" のヘッダ"));
    const std::uint32_t firstRec = records[next].recno;
    const std::uint32_t lastRec = records[end - 1].recno;
    locks.range.emplace(*file_, ByteRangeLock::recordLock(lastRec), lastRec - firstRec + 1);
    if (locks.range->held()) return;
    locks.range.reset();
    std::size_t locked = next;
    for (; locked < end; ++locked) {
        locks.single.emplace_back(*file_, ByteRangeLock::recordLock(records[locked].recno), 1);
        if (!locks.single.back().held()) {
            locks.single.pop_back();
            break;
        }
    }
    end = locked;
}

void TableFile::markRun(std::span<const Expected> records, std::size_t next, std::size_t end,
                        RunLocks& locks, const StillWanted& stillWanted, char flag,
                        std::vector<MarkOutcome>& outcomes) {
    // Read together where they lie close (readRecords): a list of neighbouring books costs
    // a read per run, not per record.
    std::vector<std::uint32_t> recnos;
    recnos.reserve(end - next);
    for (std::size_t i = next; i < end; ++i) recnos.push_back(records[i].recno);
    std::size_t i = next;
    readRecords(recnos, [&](std::uint32_t recno, BytesView current) {
        outcomes[i] = markIfExpected(recno, current, records[i].hash, stillWanted, flag);
        if (!locks.range) locks.single[i - next].release();
        ++i;
    });
}

}  // namespace db
