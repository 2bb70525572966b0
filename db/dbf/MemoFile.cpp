#include "MemoFile.h"

#include <algorithm>
#include <optional>

#include "ByteRangeLock.h"
#include "DbError.h"
#include "LittleEndian.h"

namespace db {
namespace {

constexpr std::uint32_t kDefaultBlock = 512;
// The largest block size taken from a dBASE III table's memo file when looking for the
// dBASE IV style.
constexpr std::uint32_t kMaxProbedBlock = 32768;

// Whether bytes start with the header of a dBASE IV value.
bool hasDBase4Signature(BytesView bytes) {
    return bytes.substr(0, 4) == BytesView("\xFF\xFF\x08\x00", 4);
}

}  // namespace

std::unique_ptr<MemoFile> MemoFile::open(const std::filesystem::path& path, FileSystem::Mode mode,
                                         Style style) {
    return std::unique_ptr<MemoFile>(new MemoFile(FileSystem::current().open(path, mode), style));
}

MemoFile::MemoFile(std::unique_ptr<File> file, Style style)
    : file_(std::move(file)), style_(style) {
    const Bytes head = file_->readAt(0, 22);
    const std::uint32_t headerBlockSize = head.size() == 22 ? LittleEndian::read16(head, 20) : 0;
    if (style_ == Style::DBase4) {
        if (headerBlockSize >= 32) blockSize_ = headerBlockSize;
        return;
    }
    // A dBASE III table may have a memo file that a later program wrote in dBASE IV style:
    // its first value then starts with FF FF 08 00, which no dBASE III value does.
    if (const auto found = dBase4BlockSize(headerBlockSize)) {
        style_ = Style::DBase4;
        blockSize_ = *found;
    }
}

std::optional<std::uint32_t> MemoFile::dBase4BlockSize(std::uint32_t headerBlockSize) {
    // The first value lies in block 1: at 512, or else at the block size the header
    // gives when that is plausible. 512 is looked at first: with larger blocks those
    // bytes still belong to the header block, which holds zeros, while the header bytes
    // 20-21 of a dBASE III style file may hold anything. It counts only with a length
    // that fits between its block and the end of the file.
    const std::uint64_t size = file_->size();
    const std::uint32_t other = headerBlockSize == kDefaultBlock ? 0 : headerBlockSize;
    for (const std::uint32_t candidate : {kDefaultBlock, other}) {
        if (candidate < 32 || candidate > kMaxProbedBlock) continue;
        const Bytes start = file_->readAt(candidate, 8);
        if (start.size() < 8 || !hasDBase4Signature(start)) continue;
        const std::uint32_t length = LittleEndian::read32(start, 4);
        if (length >= 8 && std::uint64_t{candidate} + length <= size) return candidate;
    }
    return std::nullopt;
}

void MemoFile::fail(const std::string& where, const std::string& why) const {
    throw DbError(where + ": メモファイル " + name() + " " + why);
}

Bytes MemoFile::read(std::uint32_t block, const std::string& where) {
    const std::uint64_t offset = static_cast<std::uint64_t>(block) * blockSize_;
    std::uint64_t size = sizeCovering(offset + blockSize_);
    const std::string at = "のブロック " + std::to_string(block);
    if (offset >= size) fail(where, at + " はファイルの終わりを越えています");
    if (style_ == Style::DBase3) return readDBase3(offset, where, at);

    // The value's header and, for most values, all of its content come with one read of
    // the first block; the rest, if any, is read after it. Nothing is read or set aside
    // for a length that the file cannot hold.
    const auto first = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, size - offset));
    Bytes content = file_->readAt(offset, first);
    if (content.size() < 8 || !hasDBase4Signature(content))
        fail(where, at + " が壊れています (見出しがありません)");
    const std::uint32_t length = LittleEndian::read32(content, 4);
    if (length < 8) fail(where, at + " が壊れています (長さ " + std::to_string(length) + ")");
    const auto pastEnd = [&] {
        fail(where, at + " の長さ " + std::to_string(length) +
                        " がファイルの終わりを越えています (ブロックから終わりまで " +
                        std::to_string(size - offset) + " バイト)");
    };
    if (length > size - offset) size = sizeCovering(offset + length);
    if (length > size - offset) pastEnd();
    if (length > content.size()) {
        const std::size_t got = content.size();
        content.resize(length);
        if (file_->readInto(offset + got, content.data() + got, length - got) != length - got)
            pastEnd();  // the file was cut short since its size was asked
    }
    content.resize(length);
    content.erase(0, 8);
    return content;
}

Bytes MemoFile::readDBase3(std::uint64_t offset, const std::string& where, const std::string& at) {
    // The value ends at its mark: 1A 1A as dBASE III writes it (some writers put 1A 00).
    // A value without such a mark before the end of the file ends at its first lone 1A,
    // or at the end of the file. A lone 1A inside a marked value is content.
    Bytes out;
    std::optional<std::size_t> lone;
    for (;;) {
        const Bytes chunk = file_->readAt(offset, 4096);
        // No dBASE III value starts like a dBASE IV one (cp932 text never starts with
        // FF): returned as it is, it would carry the other style's header.
        if (out.empty() && hasDBase4Signature(chunk))
            fail(where, at + " は dBASE IV 形式の値ですが、このメモファイルは dBASE III 形式です");
        const std::size_t from = out.empty() ? 0 : out.size() - 1;
        out += chunk;
        for (std::size_t i = out.find('\x1A', from); i != Bytes::npos;
             i = out.find('\x1A', i + 1)) {
            if (i + 1 >= out.size()) break;  // the next byte decides; read on
            if (out[i + 1] == '\x1A' || out[i + 1] == '\0') return out.substr(0, i);
            if (!lone) lone = i;
        }
        if (chunk.size() < 4096) {
            if (!lone && !out.empty() && out.back() == '\x1A') lone = out.size() - 1;
            return lone ? out.substr(0, *lone) : out;
        }
        offset += chunk.size();
    }
}

std::uint64_t MemoFile::sizeCovering(std::uint64_t end) {
    if (end > knownSize_) knownSize_ = file_->size();
    return knownSize_;
}

std::uint64_t MemoFile::endBlock() { return (file_->size() + blockSize_ - 1) / blockSize_; }

std::uint32_t MemoFile::nextFree(const std::string& where) {
    const Bytes head = file_->readAt(0, 4);
    if (head.size() < 4) fail(where, "の見出しが壊れています");
    const std::uint32_t next = LittleEndian::read32(head, 0);
    if (next == 0) fail(where, "の見出しが壊れています (次の空きブロック 0)");
    const std::uint64_t end = endBlock();
    if (next > end)
        fail(where, "の見出しが壊れています (次の空きブロック " + std::to_string(next) +
                        " がファイルの終わり、ブロック " + std::to_string(end) +
                        " を越えています)");
    return next;
}

void MemoFile::checkAppendable(const std::string& where) { nextFree(where); }

std::uint64_t MemoFile::appendedSize(std::size_t contentSize) const {
    const std::uint64_t bytes = contentSize + (style_ == Style::DBase3 ? 2 : 8);
    return (bytes + blockSize_ - 1) / blockSize_ * blockSize_;
}

std::uint32_t MemoFile::append(BytesView content, const std::string& where) {
    return appendValues({content}, where, nullptr).front();
}

std::vector<std::uint32_t> MemoFile::appendAll(const std::vector<BytesView>& contents,
                                               const std::string& where, const Claims& claims) {
    return appendValues(contents, where, &claims);
}

std::optional<std::uint64_t> MemoFile::valueEnd(std::uint32_t block) {
    const std::uint64_t offset = static_cast<std::uint64_t>(block) * blockSize_;
    const std::uint64_t size = file_->size();
    if (block == 0 || offset >= size) return std::nullopt;
    const Bytes head = file_->readAt(offset, 8);
    if (style_ == Style::DBase4) {
        if (head.size() < 8 || !hasDBase4Signature(head)) return std::nullopt;
        const std::uint32_t length = LittleEndian::read32(head, 4);
        if (length < 8 || length > size - offset) return std::nullopt;
        return block + (std::uint64_t{length} + blockSize_ - 1) / blockSize_;
    }
    if (hasDBase4Signature(head)) return std::nullopt;  // readDBase3 would refuse it
    return block +
           appendedSize(readDBase3(offset, std::string(), std::string()).size()) / blockSize_;
}

bool MemoFile::holdsWholeValues(std::uint64_t from, std::uint64_t to) {
    while (from < to) {
        const std::optional<std::uint64_t> end = valueEnd(static_cast<std::uint32_t>(from));
        if (!end || *end > to) return false;
        from = *end;
    }
    return from == to;
}

std::uint32_t MemoFile::firstFree(std::uint32_t next, const std::string& where,
                                  const Claims* claims) {
    const std::uint64_t end = endBlock();
    std::optional<std::uint32_t> highest;
    bool scanned = false;
    // Bytes past the next free block: an append that stopped before writing this header.
    if (next < end) {
        // append() asks no table: it never writes over them.
        highest = claims ? claims->highestBlock(false) : std::optional<std::uint32_t>(next);
        scanned = true;
        if (highest && *highest >= next)
            fail(where, "は空きブロックが末尾にないため追加できません (次の空きブロック " +
                            std::to_string(next) + "、ファイル末尾 " + std::to_string(end) + ")");
    }
    if (!claims || tailChecked_) return next;
    tailChecked_ = true;
    // Values below the next free block that no counted record points at: an append that
    // stopped after writing this header and before the table's count. Nearly always the
    // highest value of the last records ends at the next free block, and then nothing lies
    // between the values in use and the next free block; only otherwise is every record
    // read.
    if (!scanned) {
        const std::optional<std::uint32_t> last = claims->highestBlock(true);
        if (last && valueEnd(*last) == next) return next;
        highest = claims->highestBlock(false);
    }
    // Without any value in use, the first value block follows the 512-byte header.
    const std::optional<std::uint64_t> inUseEnd =
        highest ? valueEnd(*highest)
                : std::optional<std::uint64_t>((511 + blockSize_) / blockSize_);
    if (!inUseEnd || *inUseEnd >= next || !holdsWholeValues(*inUseEnd, next) ||
        !claims->noRecordLocked())
        return next;
    return static_cast<std::uint32_t>(*inUseEnd);
}

std::vector<std::uint32_t> MemoFile::appendValues(const std::vector<BytesView>& contents,
                                                  const std::string& where, const Claims* claims) {
    ByteRangeLock lock(*file_, ByteRangeLock::kHeaderLock, 1,
                       where + ": メモファイル " + name() + " は他の利用者が更新中です");
    const std::uint32_t next = firstFree(nextFree(where), where, claims);

    // Where each value goes: one after the other from the next free block, each padded to
    // whole blocks, as separate appends would place them.
    std::vector<std::uint32_t> first;
    first.reserve(contents.size());
    std::uint64_t at = next;
    for (const BytesView content : contents) {
        if (style_ == Style::DBase4 && content.size() > 0xFFFFFFFFull - 8)
            fail(where, "に書き込むには内容が大きすぎます");
        first.push_back(static_cast<std::uint32_t>(at));
        at += appendedSize(content.size()) / blockSize_;
        if (at > 0xFFFFFFFFull) fail(where, "がいっぱいです");
    }

    // The values, written in pieces of about a megabyte so memory stays small.
    constexpr std::size_t kPiece = 1 << 20;
    Bytes& data = writeBuffer_;  // kept between appends: fresh memory costs page faults
    data.clear();
    std::uint64_t dataAt = static_cast<std::uint64_t>(next) * blockSize_;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        const std::size_t start = data.size();
        if (style_ == Style::DBase3) {
            data.append(contents[i]).append("\x1A\x1A");
        } else {
            data.append("\xFF\xFF\x08\x00\0\0\0\0", 8);
            LittleEndian::write32(data.data() + start + 4,
                                  static_cast<std::uint32_t>(contents[i].size() + 8));
            data.append(contents[i]);
        }
        data.resize(start + appendedSize(contents[i].size()), ' ');
        if (data.size() >= kPiece || i + 1 == contents.size()) {
            file_->writeAt(dataAt, data);
            dataAt += data.size();
            data.clear();
        }
    }
    // The values are on the disk before the header counts them, so a header that survives
    // a power loss never points below a value that did not.
    file_->sync();
    Bytes newNext;
    LittleEndian::append32(newNext, static_cast<std::uint32_t>(at));
    file_->writeAt(0, newNext);
    file_->sync();
    lock.release();
    return first;
}

}  // namespace db
