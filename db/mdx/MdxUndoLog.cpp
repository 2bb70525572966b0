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

std::uint64_t MdxUndoLog::sizeFor(std::uint64_t pages, std::uint64_t pageBytes,
                                  std::uint64_t marked) {
    // The head, the count of marked records and their numbers, and the closing hash; per
    // page its number and length, its bytes and a hash per sector.
    return kHead + 4 + marked * 4 + 8 + pages * 8 + pageBytes + pageBytes / kSector * 8;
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

namespace {

// The log's bytes up to its first page, in a buffer reserved for size bytes. A log
// naming no recalled record keeps format 2, which programs reading only that format
// still read.
Bytes logHead(std::uint32_t indexedCount, std::size_t pages, std::uint64_t size, bool recalls) {
    Bytes bytes;
    bytes.reserve(size);
    bytes.append(kMagic, 8);
    LittleEndian::append16(bytes, recalls ? kFormatWithRecalls : kFormat);
    LittleEndian::append16(bytes, 0);
    LittleEndian::append32(bytes, indexedCount);
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(pages));
    return bytes;
}

// A page's number, length and bytes before the update (its sectors' hashes follow).
void appendPage(Bytes& bytes, std::uint32_t page, BytesView before) {
    LittleEndian::append32(bytes, page);
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(before.size()));
    bytes += before;
}

// The marked records, the recalled ones (format 3 only) and the closing hash.
void appendTail(Bytes& bytes, const std::vector<std::uint32_t>& marked,
                const std::vector<std::uint32_t>& recalled) {
    LittleEndian::append32(bytes, static_cast<std::uint32_t>(marked.size()));
    for (const std::uint32_t recno : marked) LittleEndian::append32(bytes, recno);
    if (!recalled.empty()) {
        LittleEndian::append32(bytes, static_cast<std::uint32_t>(recalled.size()));
        for (const std::uint32_t recno : recalled) LittleEndian::append32(bytes, recno);
    }
    LittleEndian::append64(bytes, hash64(bytes));
}

}  // namespace

void MdxUndoLog::write(const Contents& contents) const {
    std::uint64_t pageBytes = 0;
    for (const Page& page : contents.pages) pageBytes += page.before.size();
    const bool recalls = !contents.recalled.empty();
    Bytes bytes = logHead(contents.indexedCount, contents.pages.size(),
                          sizeFor(contents.pages.size(), pageBytes) + 4 * contents.marked.size() +
                              (recalls ? 4 + 4 * contents.recalled.size() : 0),
                          recalls);
    for (const Page& page : contents.pages) {
        appendPage(bytes, page.page, page.before);
        for (const std::uint64_t h : page.afterSectors) LittleEndian::append64(bytes, h);
    }
    appendTail(bytes, contents.marked, contents.recalled);
    save(bytes);
}

void MdxUndoLog::writeChanges(std::uint32_t indexedCount, const MdxChanges& changes,
                              const std::vector<std::uint32_t>& marked) const {
    // Laid out straight from the planned pages, in one buffer of its final size: a
    // delete's log holds megabytes of them.
    std::size_t pages = 0;
    std::uint64_t pageBytes = 0;
    for (const MdxChanges::PageWrite& w : changes.pages) {
        if (w.before.empty()) continue;
        ++pages;
        pageBytes += w.before.size();
    }
    Bytes bytes =
        logHead(indexedCount, pages, sizeFor(pages, pageBytes) + 4 * marked.size(), false);
    for (const MdxChanges::PageWrite& w : changes.pages) {
        if (w.before.empty()) continue;
        appendPage(bytes, w.page, w.before);
        for (const std::uint64_t h : sectorHashes(w.after)) LittleEndian::append64(bytes, h);
    }
    appendTail(bytes, marked, {});
    save(bytes);
}

void MdxUndoLog::save(const Bytes& bytes) const {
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
