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

// Layout (docs/dbase-files.md): a head, then blocks of entries, each block ending in a
// checksum chained to the one before it, so a block cut short or damaged ends what is read.
constexpr char kMagic[8] = {'V', 'E', 'S', 'S', 'A', 'R', 'O', 'J'};
constexpr std::uint16_t kFormat = 2;
constexpr std::size_t kHead = 40;      // up to and with the head's checksum at 32
constexpr std::size_t kBlockHead = 8;  // entries in the block, 4 zero bytes
constexpr std::size_t kEntry = 24;     // two record numbers, two hashes
constexpr std::size_t kChecksum = 8;
constexpr std::uint64_t kMaxSize = 256u << 20;

// The checksum ending bytes, chained to the checksum before them.
std::uint64_t chained(std::uint64_t before, BytesView bytes) {
    Bytes all;
    LittleEndian::append64(all, before);
    all += bytes;
    return hash64(all);
}

Bytes block(const std::vector<MoveJournal::Entry>& entries, std::uint64_t before) {
    Bytes bytes;
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(entries.size()));
    LittleEndian::append32(bytes, 0);
    for (const MoveJournal::Entry& e : entries) {
        LittleEndian::append32(bytes, e.masterRecno);
        LittleEndian::append32(bytes, e.josekiRecno);
        LittleEndian::append64(bytes, e.masterHash);
        LittleEndian::append64(bytes, e.idHash);
    }
    LittleEndian::append64(bytes, chained(before, bytes));
    return bytes;
}

}  // namespace

MoveJournal::MoveJournal(std::filesystem::path folder, std::uint16_t masterRecordLength,
                         std::uint16_t josekiRecordLength)
    : folder_(std::move(folder)),
      masterRecordLength_(masterRecordLength),
      josekiRecordLength_(josekiRecordLength) {}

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
    if (size < kHead || size > kMaxSize) return std::nullopt;
    const Bytes bytes = file->readAt(0, static_cast<std::size_t>(size));
    if (bytes.size() != size || bytes.compare(0, 8, kMagic, 8) != 0 ||
        LittleEndian::read16(bytes, 8) != kFormat ||
        LittleEndian::read16(bytes, 10) != masterRecordLength_ ||
        LittleEndian::read16(bytes, 12) != josekiRecordLength_ ||
        LittleEndian::read64(bytes, 32) != hash64(BytesView(bytes).substr(0, 32)))
        return std::nullopt;
    Contents contents;
    contents.accountedCount = LittleEndian::read32(bytes, 16);
    contents.accountedHash = LittleEndian::read64(bytes, 20);
    // Blocks up to the first one cut short or damaged: a block is written whole and synced
    // before anything it names, so one that is not whole named nothing on the disk yet.
    std::uint64_t before = LittleEndian::read64(bytes, 32);
    for (std::size_t at = kHead; at + kBlockHead + kChecksum <= size;) {
        const std::uint64_t n = LittleEndian::read32(bytes, at);
        const std::uint64_t length = kBlockHead + n * kEntry;
        if (at + length + kChecksum > size) break;
        const std::uint64_t checksum = LittleEndian::read64(bytes, at + length);
        if (checksum != chained(before, BytesView(bytes).substr(at, length))) break;
        for (std::size_t e = at + kBlockHead; e < at + length; e += kEntry)
            contents.entries.push_back(
                {LittleEndian::read32(bytes, e), LittleEndian::read32(bytes, e + 4),
                 LittleEndian::read64(bytes, e + 8), LittleEndian::read64(bytes, e + 16)});
        before = checksum;
        at += length + kChecksum;
    }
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
    LittleEndian::append32(bytes, 0);
    LittleEndian::append64(bytes, hash64(bytes));
    if (!contents.entries.empty())
        bytes += block(contents.entries, LittleEndian::read64(bytes, 32));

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

std::uint64_t MoveJournal::sizeOf(std::size_t entries, std::size_t blocks) {
    return kHead + blocks * (kBlockHead + kChecksum) + entries * kEntry;
}

std::uint64_t MoveJournal::sizeOnDisk() const {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path(), ec);
    return ec ? 0 : size;
}

void MoveJournal::append(const std::vector<Entry>& entries) const {
    if (entries.empty()) return;
    const auto file = FileSystem::current().open(path(), FileSystem::Mode::ReadWrite);
    const std::uint64_t size = file->size();
    const Bytes last = file->readAt(size < kChecksum ? 0 : size - kChecksum, kChecksum);
    if (size < kHead || last.size() != kChecksum)
        throw DbError("ファイル " + pathText(path()) + " が書きかけのまま短くなっています");
    file->writeAt(size, block(entries, LittleEndian::read64(last, 0)));
    file->sync();
}
