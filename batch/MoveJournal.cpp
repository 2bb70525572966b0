#include "MoveJournal.h"

#include <system_error>

#include "AsciiText.h"
#include "DbError.h"
#include "File.h"
#include "Hash64.h"
#include "LittleEndian.h"
#include "OsErrorText.h"
#include "PathText.h"

using namespace db;

namespace {

constexpr char kMagic[8] = {'V', 'E', 'S', 'S', 'A', 'R', 'O', 'J'};
constexpr std::uint16_t kFormat = 2;
constexpr std::size_t kHead = 32;   // magic, format, record lengths, accounted count and hash, n
constexpr std::size_t kEntry = 24;  // two record numbers, two hashes
constexpr std::size_t kTail = 8;    // checksum of everything before it
constexpr std::uint64_t kMaxSize = 256u << 20;

}  // namespace

MoveJournal::MoveJournal(std::filesystem::path folder, std::uint16_t masterRecordLength,
                         std::uint16_t josekiRecordLength)
    : folder_(std::move(folder)),
      masterRecordLength_(masterRecordLength),
      josekiRecordLength_(josekiRecordLength) {}

std::uint64_t MoveJournal::recordHash(BytesView record) {
    return hash64(record.substr(std::min<std::size_t>(1, record.size())));
}

std::uint64_t MoveJournal::idHash(BytesView id) {
    return hash64(AsciiText::trimRight(id, Padding::BlanksAndNuls));
}

std::optional<MoveJournal::Contents> MoveJournal::read() const {
    // Only a journal known to be absent says nothing without an error: one that cannot be
    // looked at is reported rather than passed over.
    std::error_code ec;
    const bool exists = std::filesystem::exists(path(), ec);
    if (ec)
        throw DbError("ファイル " + pathText(path()) + " を調べられません: " + OsErrorText::of(ec));
    if (!exists) return std::nullopt;
    const auto file = FileSystem::current().open(path(), FileSystem::Mode::Read);
    const std::uint64_t size = file->size();
    if (size < kHead + kTail || size > kMaxSize || (size - kHead - kTail) % kEntry != 0)
        return std::nullopt;
    const Bytes bytes = file->readAt(0, static_cast<std::size_t>(size));
    if (bytes.size() != size || bytes.compare(0, 8, kMagic, 8) != 0 ||
        LittleEndian::read16(bytes, 8) != kFormat ||
        LittleEndian::read16(bytes, 10) != masterRecordLength_ ||
        LittleEndian::read16(bytes, 12) != josekiRecordLength_ ||
        LittleEndian::read32(bytes, 28) != (size - kHead - kTail) / kEntry ||
        LittleEndian::read64(bytes, size - kTail) !=
            hash64(BytesView(bytes).substr(0, size - kTail)))
        return std::nullopt;
    Contents contents;
    contents.accountedCount = LittleEndian::read32(bytes, 16);
    contents.accountedHash = LittleEndian::read64(bytes, 20);
    for (std::size_t at = kHead; at + kTail < size; at += kEntry)
        contents.entries.push_back(
            {LittleEndian::read32(bytes, at), LittleEndian::read32(bytes, at + 4),
             LittleEndian::read64(bytes, at + 8), LittleEndian::read64(bytes, at + 16)});
    return contents;
}

void MoveJournal::write(const Contents& contents, bool durable) const {
    Bytes bytes(kMagic, 8);
    LittleEndian::append16(bytes, kFormat);
    LittleEndian::append16(bytes, masterRecordLength_);
    LittleEndian::append16(bytes, josekiRecordLength_);
    LittleEndian::append16(bytes, 0);
    LittleEndian::append32(bytes, contents.accountedCount);
    LittleEndian::append64(bytes, contents.accountedHash);
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(contents.entries.size()));
    for (const Entry& e : contents.entries) {
        LittleEndian::append32(bytes, e.masterRecno);
        LittleEndian::append32(bytes, e.josekiRecno);
        LittleEndian::append64(bytes, e.masterHash);
        LittleEndian::append64(bytes, e.idHash);
    }
    LittleEndian::append64(bytes, hash64(bytes));

    FileSystem& fs = FileSystem::current();
    const std::filesystem::path temporary = folder_ / (std::string(kFileName) + ".new");
    {
        const auto file = fs.create(temporary);
        file->writeAt(0, bytes);
        if (durable) file->sync();
    }
    fs.replace(temporary, path());
    if (durable) fs.syncFolder(folder_);
}
