#include "MdxUndoLog.h"

#include <system_error>

#include "DbError.h"
#include "File.h"
#include "Hash64.h"
#include "LittleEndian.h"
#include "OsErrorText.h"
#include "PathText.h"

namespace db {
namespace {

constexpr char kMagic[8] = {'V', 'E', 'S', 'S', 'A', 'R', 'O', 'U'};
constexpr std::uint16_t kFormat = 2;
constexpr std::uint16_t kFormatWithoutMarks = 1;
constexpr std::uint16_t kFormatWithRecalls = 3;
constexpr std::size_t kHead = 20;
constexpr std::size_t kSector = 512;
constexpr std::uint64_t kMaxSize = 1ull << 31;

}  // namespace

MdxUndoLog::MdxUndoLog(const std::filesystem::path& indexPath)
    : path_(indexPath.parent_path() / (indexPath.filename().u8string() + u8".UNDO")) {}

std::vector<std::uint64_t> MdxUndoLog::sectorHashes(BytesView page) {
    std::vector<std::uint64_t> hashes;
    for (std::size_t at = 0; at < page.size(); at += kSector)
        hashes.push_back(hash64(page.substr(at, kSector)));
    return hashes;
}

std::uint64_t MdxUndoLog::sizeFor(std::uint64_t pages, std::uint64_t pageBytes) {
    // The head, the count of marked records (none for an append) and the closing hash;
    // per page its number and length, its bytes and a hash
    // per sector.
    return kHead + 4 + 8 + pages * 8 + pageBytes + pageBytes / kSector * 8;
}

bool MdxUndoLog::exists() const {
    std::error_code ec;
    const bool there = std::filesystem::exists(path_, ec);
    if (ec)
        throw DbError("ファイル " + pathText(path_) + " を調べられません: " + OsErrorText::of(ec));
    return there;
}

std::optional<MdxUndoLog::Contents> MdxUndoLog::read() const {
    if (!exists()) return std::nullopt;
    const auto file = FileSystem::current().open(path_, FileSystem::Mode::Read);
    const std::uint64_t size = file->size();
    const std::string damaged = "索引の更新記録 " + pathText(path_.filename()) + " が壊れています";
    if (size < kHead + 8 || size > kMaxSize) throw DbError(damaged);
    const Bytes bytes = file->readAt(0, static_cast<std::size_t>(size));
    if (bytes.size() != size || bytes.compare(0, 8, kMagic, 8) != 0 ||
        (LittleEndian::read16(bytes, 8) != kFormat &&
         LittleEndian::read16(bytes, 8) != kFormatWithoutMarks &&
         LittleEndian::read16(bytes, 8) != kFormatWithRecalls) ||
        LittleEndian::read64(bytes, size - 8) != hash64(BytesView(bytes).substr(0, size - 8)))
        throw DbError(damaged);
    Contents contents;
    contents.indexedCount = LittleEndian::read32(bytes, 12);
    const std::uint32_t pages = LittleEndian::read32(bytes, 16);
    std::size_t at = kHead;
    for (std::uint32_t i = 0; i < pages; ++i) {
        if (at + 8 > size - 8) throw DbError(damaged);
        Page page;
        page.page = LittleEndian::read32(bytes, at);
        const std::uint32_t length = LittleEndian::read32(bytes, at + 4);
        const std::size_t sectors = (length + kSector - 1) / kSector;
        at += 8;
        if (length == 0 || length % kSector != 0 || length > size - 8 - at ||
            sectors * 8 > size - 8 - at - length)
            throw DbError(damaged);
        page.before = bytes.substr(at, length);
        at += length;
        for (std::size_t s = 0; s < sectors; ++s, at += 8)
            page.afterSectors.push_back(LittleEndian::read64(bytes, at));
        contents.pages.push_back(std::move(page));
    }
    const std::uint16_t format = LittleEndian::read16(bytes, 8);
    const auto readList = [&](std::vector<std::uint32_t>& into) {
        if (at + 4 > size - 8) throw DbError(damaged);
        const std::uint32_t n = LittleEndian::read32(bytes, at);
        at += 4;
        if (n > (size - 8 - at) / 4) throw DbError(damaged);
        for (std::uint32_t i = 0; i < n; ++i, at += 4)
            into.push_back(LittleEndian::read32(bytes, at));
    };
    if (format != kFormatWithoutMarks) readList(contents.marked);
    if (format == kFormatWithRecalls) readList(contents.recalled);
    if (at != size - 8) throw DbError(damaged);
    return contents;
}

void MdxUndoLog::write(const Contents& contents) const {
    Bytes bytes(kMagic, 8);
    // A log naming no recalled record keeps format 2, which programs reading only that
    // format still read.
    LittleEndian::append16(bytes, contents.recalled.empty() ? kFormat : kFormatWithRecalls);
    LittleEndian::append16(bytes, 0);
    LittleEndian::append32(bytes, contents.indexedCount);
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(contents.pages.size()));
    for (const Page& page : contents.pages) {
        LittleEndian::append32(bytes, page.page);
        LittleEndian::append32(bytes, static_cast<std::uint32_t>(page.before.size()));
        bytes += page.before;
        for (const std::uint64_t h : page.afterSectors) LittleEndian::append64(bytes, h);
    }
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(contents.marked.size()));
    for (const std::uint32_t recno : contents.marked) LittleEndian::append32(bytes, recno);
    if (!contents.recalled.empty()) {
        LittleEndian::append32(bytes, static_cast<std::uint32_t>(contents.recalled.size()));
        for (const std::uint32_t recno : contents.recalled) LittleEndian::append32(bytes, recno);
    }
    LittleEndian::append64(bytes, hash64(bytes));

    FileSystem& fs = FileSystem::current();
    std::filesystem::path temporary = path_;
    temporary += ".new";
    {
        const auto file = fs.create(temporary);
        file->writeAt(0, bytes);
        file->sync();
    }
    fs.replace(temporary, path_);
    fs.syncFolder(path_.parent_path());
}

void MdxUndoLog::remove() const {
    FileSystem& fs = FileSystem::current();
    fs.remove(path_);
    fs.syncFolder(path_.parent_path());
}

}  // namespace db
