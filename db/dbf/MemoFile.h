#pragma once
// A dBASE memo file (.DBT) holding the content of M, B and G fields.
//
// dBASE III style (tables 0x83): 512-byte blocks, content ended by 0x1A 0x1A.
// dBASE IV/5/7 style: block size in header bytes 20-21; each value starts with
// FF FF 08 00 and its length (8 header bytes included, uint32 LE).
// Block 0 is the header; bytes 0-3 hold the next free block. Values are only ever
// appended at the end, never written over.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "File.h"
#include "PathText.h"

namespace db {

class MemoFile {
  public:
    enum class Style { DBase3, DBase4 };

    // Opens the memo file at path in the style its table gives. A file given as dBASE III
    // style whose first value (block 1: at byte 512, else at the block size of header
    // bytes 20-21 when that is 32 to 32768) starts with FF FF 08 00 and a length the file
    // holds is dBASE IV style, with that block size. Throws DbError naming it when it
    // cannot be opened.
    static std::unique_ptr<MemoFile> open(const std::filesystem::path& path, FileSystem::Mode mode,
                                          Style style);

    // The style the file is written in (see open()); values are read and appended in it.
    Style style() const { return style_; }
    // Block size in bytes (512 for dBASE III style; from the header otherwise, 512 when
    // the header gives 0 or an implausible size).
    std::uint32_t blockSize() const { return blockSize_; }
    const std::filesystem::path& path() const { return file_->path(); }

    // Reads the value starting at block. where ("表 T のフィールド F") prefixes messages.
    // Throws DbError for a block past the end, a length past the end (checked before
    // anything is read or allocated for it), a damaged block, and in a dBASE III style
    // file a value written in dBASE IV style.
    Bytes read(std::uint32_t block, const std::string& where);

    // Whether no record points at block from or beyond it: asked before writing over
    // bytes that lie past the next free block (what an interrupted append leaves there).
    using Unclaimed = std::function<bool(std::uint32_t from)>;

    // Checks, without writing or locking, that a value could be appended now: the header
    // is readable and its next free block is neither 0 nor past the end of the file.
    // Throws the DbError append() would.
    void checkAppendable(const std::string& where);

    // Appends contents, one value after the other, in one hold of the memo file's lock,
    // and returns the first block of each. Steps: re-read the next free block and refuse
    // one past the end of the file; when blocks lie past it, write over them only if
    // unclaimed(next) says no record points there (else refuse: a free-block chain);
    // write the values padded to whole blocks; sync; write the new next free block; sync.
    // where ("表 T のフィールド F") prefixes messages. Throws DbError when the lock stays
    // busy or a write fails; the header then still points where it did.
    std::vector<std::uint32_t> appendAll(const std::vector<BytesView>& contents,
                                         const std::string& where, const Unclaimed& unclaimed);

    // Appends one value as appendAll() does, never writing over bytes past the next free
    // block.
    std::uint32_t append(BytesView content, const std::string& where);

    // Bytes the value takes in this file when appended (whole blocks).
    std::uint64_t appendedSize(std::size_t contentSize) const;

  private:
    MemoFile(std::unique_ptr<File> file, Style style);
    std::string name() const { return pathText(path().filename()); }
    [[noreturn]] void fail(const std::string& where, const std::string& why) const;
    // Reads a dBASE III value from offset to its end mark. where and at (the block) name
    // it in messages.
    Bytes readDBase3(std::uint64_t offset, const std::string& where, const std::string& at);
    // The block size of a memo file opened as dBASE III style whose first value is
    // written in dBASE IV style, or nullopt when it is not. headerBlockSize is what
    // header bytes 20-21 give.
    std::optional<std::uint32_t> dBase4BlockSize(std::uint32_t headerBlockSize);
    // The next free block from the header, checked: not 0, not past the end of the file.
    std::uint32_t nextFree(const std::string& where);
    // The file's size, asked of the system again only when end lies past the size last
    // seen: memo files only grow, and a read that comes back short tells the rest.
    std::uint64_t sizeCovering(std::uint64_t end);
    // The number of blocks the file's bytes take (a last block may be partly there).
    std::uint64_t endBlock();

    std::unique_ptr<File> file_;
    Style style_;
    std::uint32_t blockSize_ = 512;
    std::uint64_t knownSize_ = 0;  // the size last asked of the system
    Bytes writeBuffer_;            // the values of the last append, reused by the next
};

}  // namespace db
