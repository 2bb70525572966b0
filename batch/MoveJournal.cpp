#include "MoveJournal.h"

#include <cstring>
#include <system_error>

#include "DbError.h"
#include "DbfTable.h"
#include "File.h"
#include "Hash64.h"
#include "LittleEndian.h"
#include "OsErrorText.h"
#include "PathText.h"

using namespace db;

namespace {

constexpr char kMagic[8] = {'V', 'E', 'S', 'S', 'A', 'R', 'O', 'J'};
constexpr std::uint16_t kFormat = 1;
constexpr std::size_t kHead = 24;   // magic, format, the two record lengths, count
constexpr std::size_t kEntry = 24;  // two record numbers, two hashes
constexpr std::size_t kTail = 8;    // checksum of everything before it
constexpr std::uint64_t kMaxSize = 64u << 20;

}  // namespace

MoveJournal::MoveJournal(std::filesystem::path folder, std::uint16_t masterRecordLength,
                         std::uint16_t josekiRecordLength)
    : folder_(std::move(folder)),
      masterRecordLength_(masterRecordLength),
      josekiRecordLength_(josekiRecordLength) {}

std::uint64_t MoveJournal::recordHash(BytesView record) {
    return hash64(record.substr(std::min<std::size_t>(1, record.size())));
}

std::uint64_t MoveJournal::copyHash(BytesView record, const DbfTable& joseki) {
    Bytes blanked(record);
    joseki.blankMemoPointers(blanked);
    return recordHash(blanked);
}

std::vector<MoveJournal::Entry> MoveJournal::read() const {
    // Only a journal known to be absent means no moves to recover: one that cannot be
    // looked at might hold some, and going on without them could copy a record twice.
    std::error_code ec;
    const bool exists = std::filesystem::exists(path(), ec);
    if (ec)
        throw DbError("ファイル " + pathText(path()) + " を調べられません: " + OsErrorText::of(ec));
    if (!exists) return {};
    const auto file = FileSystem::current().open(path(), FileSystem::Mode::Read);
    const std::uint64_t size = file->size();
    if (size < kHead + kTail || size > kMaxSize || (size - kHead - kTail) % kEntry != 0) return {};
    const Bytes bytes = file->readAt(0, static_cast<std::size_t>(size));
    if (bytes.size() != size || bytes.compare(0, 8, kMagic, 8) != 0 ||
        LittleEndian::read16(bytes, 8) != kFormat ||
        LittleEndian::read16(bytes, 10) != masterRecordLength_ ||
        LittleEndian::read16(bytes, 12) != josekiRecordLength_ ||
        LittleEndian::read32(bytes, 16) != (size - kHead - kTail) / kEntry ||
        LittleEndian::read64(bytes, size - kTail) !=
            hash64(BytesView(bytes).substr(0, size - kTail)))
        return {};
    std::vector<Entry> entries;
    for (std::size_t at = kHead; at + kTail < size; at += kEntry)
        entries.push_back({LittleEndian::read32(bytes, at), LittleEndian::read32(bytes, at + 4),
                           LittleEndian::read64(bytes, at + 8),
                           LittleEndian::read64(bytes, at + 16)});
    return entries;
}

std::vector<MoveJournal::Pending> MoveJournal::pending(DbfTable& master, DbfTable& joseki,
                                                       ByteArena& arena) const {
    std::vector<Pending> out;
    const std::vector<Entry> entries = read();
    if (entries.empty()) return out;
    const std::uint32_t masterCount = master.recordCount();
    const std::uint32_t josekiCount = joseki.recordCount();
    for (const Entry& e : entries) {
        if (e.josekiRecno == 0 || e.josekiRecno > josekiCount || e.masterRecno == 0 ||
            e.masterRecno > masterCount)
            continue;
        if (copyHash(joseki.readRecord(e.josekiRecno), joseki) != e.copyHash) continue;
        const Bytes record = master.readRecord(e.masterRecno);
        if (DbfTable::isDeleted(record) || recordHash(record) != e.masterHash) continue;
        char* kept = arena.take(record.size());
        std::memcpy(kept, record.data(), record.size());
        out.push_back({e, BytesView(kept, record.size())});
    }
    return out;
}

void MoveJournal::write(const std::vector<Entry>& entries) const {
    FileSystem& fs = FileSystem::current();
    if (entries.empty()) {
        // Left behind, it would still be harmless: every entry is checked before use.
        fs.remove(path());
        return;
    }
    Bytes bytes(kMagic, 8);
    LittleEndian::append16(bytes, kFormat);
    LittleEndian::append16(bytes, masterRecordLength_);
    LittleEndian::append16(bytes, josekiRecordLength_);
    LittleEndian::append16(bytes, 0);
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(entries.size()));
    LittleEndian::append32(bytes, 0);
    for (const Entry& e : entries) {
        LittleEndian::append32(bytes, e.masterRecno);
        LittleEndian::append32(bytes, e.josekiRecno);
        LittleEndian::append64(bytes, e.masterHash);
        LittleEndian::append64(bytes, e.copyHash);
    }
    LittleEndian::append64(bytes, hash64(bytes));

    const std::filesystem::path temporary = folder_ / (std::string(kFileName) + ".new");
    {
        const auto file = fs.create(temporary);
        file->writeAt(0, bytes);
        file->sync();
    }
    fs.replace(temporary, path());
    fs.syncFolder(folder_);
}
