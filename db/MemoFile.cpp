#include "MemoFile.h"

#include <optional>

#include "ByteRangeLock.h"
#include "DbError.h"
#include "DbfHeader.h"

namespace db {
namespace {

constexpr std::uint32_t kDefaultBlock = 512;

void putLe32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace

std::unique_ptr<MemoFile> MemoFile::open(const std::filesystem::path& path, FileSystem::Mode mode,
                                         Style style) {
    return std::unique_ptr<MemoFile>(new MemoFile(FileSystem::current().open(path, mode), style));
}

MemoFile::MemoFile(std::unique_ptr<File> file, Style style)
    : file_(std::move(file)), style_(style) {
    if (style_ == Style::DBase4) {
        const Bytes head = file_->readAt(0, 22);
        if (head.size() == 22) {
            const std::uint32_t bs = DbfHeader::le16(head, 20);
            if (bs >= 32) blockSize_ = bs;
        }
    }
}

void MemoFile::fail(const std::string& where, const std::string& why) const {
    throw DbError(where + ": メモファイル " + name() + " " + why);
}

Bytes MemoFile::read(std::uint32_t block, const std::string& where) {
    const std::uint64_t offset = static_cast<std::uint64_t>(block) * blockSize_;
    const std::string at = "のブロック " + std::to_string(block);
    if (style_ == Style::DBase3) {
        if (offset >= file_->size()) fail(where, at + " はファイルの終わりを越えています");
        return readDBase3(offset);
    }
    // One read of the first block gives the value's header and, for most values, all of
    // its content; the rest, if any, is read after it. A read that comes back short is
    // the end of the file.
    Bytes content = file_->readAt(offset, blockSize_);
    if (content.empty()) fail(where, at + " はファイルの終わりを越えています");
    if (content.size() < 8 || content.compare(0, 4, "\xFF\xFF\x08\x00", 4) != 0)
        fail(where, at + " が壊れています (見出しがありません)");
    const std::uint32_t length = DbfHeader::le32(content, 4);
    if (length < 8) fail(where, at + " が壊れています (長さ " + std::to_string(length) + ")");
    if (length > content.size()) {
        if (content.size() < blockSize_)
            fail(where,
                 at + " の長さ " + std::to_string(length) + " がファイルの終わりを越えています");
        const Bytes rest = file_->readAt(offset + content.size(), length - content.size());
        if (rest.size() != length - content.size())
            fail(where,
                 at + " の長さ " + std::to_string(length) + " がファイルの終わりを越えています");
        content += rest;
    }
    content.resize(length);
    content.erase(0, 8);
    return content;
}

Bytes MemoFile::readDBase3(std::uint64_t offset) {
    // The value ends at its mark: 1A 1A as dBASE III writes it (some writers put 1A 00).
    // A value without such a mark before the end of the file ends at its first lone 1A,
    // or at the end of the file. A lone 1A inside a marked value is content.
    Bytes out;
    std::optional<std::size_t> lone;
    for (;;) {
        const Bytes chunk = file_->readAt(offset, 4096);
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

void MemoFile::checkAppendable(const std::string& where) {
    const Bytes head = file_->readAt(0, 4);
    if (head.size() < 4) fail(where, "の見出しが壊れています");
    const std::uint32_t next = DbfHeader::le32(head, 0);
    const std::uint64_t end = (file_->size() + blockSize_ - 1) / blockSize_;
    if (next == 0) fail(where, "の見出しが壊れています (次の空きブロック 0)");
    if (next < end)
        fail(where, "は空きブロックが末尾にないため追加できません (次の空きブロック " +
                        std::to_string(next) + "、ファイル末尾 " + std::to_string(end) + ")");
}

std::uint32_t MemoFile::append(BytesView content, const std::string& where) {
    return appendAll({content}, where).front();
}

std::vector<std::uint32_t> MemoFile::appendAll(const std::vector<BytesView>& contents,
                                               const std::string& where) {
    ByteRangeLock lock(*file_, ByteRangeLock::kHeaderLock, 1,
                       where + ": メモファイル " + name() + " は他の利用者が更新中です");
    const Bytes head = file_->readAt(0, 4);
    if (head.size() < 4) fail(where, "の見出しが壊れています");
    const std::uint32_t next = DbfHeader::le32(head, 0);
    const std::uint64_t size = file_->size();
    const std::uint64_t end = (size + blockSize_ - 1) / blockSize_;
    if (next == 0) fail(where, "の見出しが壊れています (次の空きブロック 0)");
    if (next < end)
        fail(where, "は空きブロックが末尾にないため追加できません (次の空きブロック " +
                        std::to_string(next) + "、ファイル末尾 " + std::to_string(end) + ")");

    // Every value padded to whole blocks, one after the other, as separate appends would
    // place them.
    Bytes& data = writeBuffer_;  // kept between appends: fresh memory costs page faults
    data.clear();
    std::vector<std::uint32_t> first;
    first.reserve(contents.size());
    std::uint64_t at = next;
    for (const BytesView content : contents) {
        const std::size_t start = data.size();
        if (style_ == Style::DBase3) {
            data.append(content).append("\x1A\x1A");
        } else {
            if (content.size() > 0xFFFFFFFFull - 8) fail(where, "に書き込むには内容が大きすぎます");
            data.append("\xFF\xFF\x08\x00\0\0\0\0", 8);
            putLe32(data, start + 4, static_cast<std::uint32_t>(content.size() + 8));
            data.append(content);
        }
        const std::uint64_t blocks = (data.size() - start + blockSize_ - 1) / blockSize_;
        if (at + blocks > 0xFFFFFFFFull) fail(where, "がいっぱいです");
        data.resize(start + blocks * blockSize_, ' ');
        first.push_back(static_cast<std::uint32_t>(at));
        at += blocks;
    }

    file_->writeAt(static_cast<std::uint64_t>(next) * blockSize_, data);
    Bytes newNext(4, '\0');
    putLe32(newNext, 0, static_cast<std::uint32_t>(at));
    file_->writeAt(0, newNext);
    lock.release();
    return first;
}

}  // namespace db
