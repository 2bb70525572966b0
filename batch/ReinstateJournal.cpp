#include "ReinstateJournal.h"

#include <algorithm>
#include <system_error>

#include "DbError.h"
#include "File.h"
#include "Hash64.h"
#include "LittleEndian.h"
#include "OsErrorText.h"
#include "PathText.h"

using namespace db;

namespace {

// Layout (docs/dbase-files.md): a head, the entries, then a hash of everything before it.
constexpr char kMagic[8] = {'V', 'E', 'S', 'S', 'A', 'R', 'O', 'R'};
constexpr std::uint16_t kFormat = 1;
constexpr std::size_t kHead = 20;
constexpr std::size_t kEntryHead = 25;  // two record numbers, two hashes, the ID's length
constexpr std::uint64_t kMaxSize = 256u << 20;

bool isThere(const std::filesystem::path& path) {
    std::error_code ec;
    const bool there = std::filesystem::exists(path, ec);
    if (ec)
        throw DbError("ファイル " + pathText(path) + " を調べられません: " + OsErrorText::of(ec));
    return there;
}

}  // namespace

ReinstateJournal::ReinstateJournal(std::filesystem::path folder, std::uint16_t masterRecordLength,
                                   std::uint16_t josekiRecordLength)
    : folder_(std::move(folder)),
      masterRecordLength_(masterRecordLength),
      josekiRecordLength_(josekiRecordLength) {}

bool ReinstateJournal::existsIn(const std::filesystem::path& folder) {
    return isThere(folder / kFileName);
}

std::optional<std::vector<ReinstateJournal::Entry>> ReinstateJournal::read() const {
    if (!isThere(path())) return std::nullopt;
    const auto file = FileSystem::current().open(path(), FileSystem::Mode::Read);
    const std::uint64_t size = file->size();
    const DbError damaged("除籍の取り消しの記録 " + pathText(path()) +
                          " が壊れているか、別の表のものです。中断した取り消しを完了できません。"
                          "原簿と除籍表を確かめてから、この記録を削除してください");
    if (size < kHead + 8 || size > kMaxSize) throw damaged;
    const Bytes bytes = file->readAt(0, static_cast<std::size_t>(size));
    if (bytes.size() != size || bytes.compare(0, 8, kMagic, 8) != 0 ||
        LittleEndian::read16(bytes, 8) != kFormat ||
        LittleEndian::read16(bytes, 10) != masterRecordLength_ ||
        LittleEndian::read16(bytes, 12) != josekiRecordLength_ ||
        LittleEndian::read64(bytes, size - 8) != hash64(BytesView(bytes).substr(0, size - 8)))
        throw damaged;
    const std::uint32_t count = LittleEndian::read32(bytes, 16);
    std::vector<Entry> entries;
    std::size_t at = kHead;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (at + kEntryHead > size - 8) throw damaged;
        Entry e;
        e.masterRecno = LittleEndian::read32(bytes, at);
        e.josekiRecno = LittleEndian::read32(bytes, at + 4);
        e.masterHash = LittleEndian::read64(bytes, at + 8);
        e.josekiHash = LittleEndian::read64(bytes, at + 16);
        const auto length = static_cast<std::uint8_t>(bytes[at + 24]);
        at += kEntryHead;
        if (at + length > size - 8) throw damaged;
        e.id = bytes.substr(at, length);
        at += length;
        entries.push_back(std::move(e));
    }
    if (at != size - 8) throw damaged;
    return entries;
}

void ReinstateJournal::write(const std::vector<Entry>& entries) const {
    Bytes bytes(kMagic, 8);
    LittleEndian::append16(bytes, kFormat);
    LittleEndian::append16(bytes, masterRecordLength_);
    LittleEndian::append16(bytes, josekiRecordLength_);
    LittleEndian::append16(bytes, 0);
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(entries.size()));
    for (const Entry& e : entries) {
        LittleEndian::append32(bytes, e.masterRecno);
        LittleEndian::append32(bytes, e.josekiRecno);
        LittleEndian::append64(bytes, e.masterHash);
        LittleEndian::append64(bytes, e.josekiHash);
        // A book ID is a character column's value: at most 254 bytes.
        const std::size_t length = std::min<std::size_t>(e.id.size(), 255);
        bytes += static_cast<char>(static_cast<std::uint8_t>(length));
        bytes += e.id.substr(0, length);
    }
    LittleEndian::append64(bytes, hash64(bytes));

    FileSystem& fs = FileSystem::current();
    const std::filesystem::path temporary = folder_ / (std::string(kFileName) + ".new");
    {
        const auto file = fs.create(temporary);
        file->writeAt(0, bytes);
        file->sync();
    }
    fs.replace(temporary, path());
    fs.syncFolder(folder_);
}

void ReinstateJournal::remove() const {
    if (!isThere(path())) return;
    FileSystem& fs = FileSystem::current();
    fs.remove(path());
    fs.syncFolder(folder_);
}
