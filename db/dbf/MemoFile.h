#pragma once
// A dBASE memo file (.DBT) holding the content of M, B and G fields.
//
// dBASE III style (tables 0x83): 512-byte blocks, content ended by 0x1A 0x1A.
// dBASE IV/5/7 style: block size in header bytes 20-21; each value starts with
// FF FF 08 00 and its length (8 header bytes included, uint32 LE).
// Block 0 is the header; bytes 0-3 hold the next free block. Values are appended at the
// next free block, never written over a value a record points at; the blocks an
// interrupted append left behind are taken back (see appendAll).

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

    // What the table knows of the blocks its records use, asked by appendAll() under the
    // memo file's lock (and the table's append lock, which the caller holds).
    struct Claims {
        // The highest block a counted record points at (deleted records included), nullopt
        // when none points at any; with lastOnly, asked of the last counted records alone
        // (a few hundred), which is enough when their highest value ends at the next free
        // block.
        std::function<std::optional<std::uint32_t>(bool lastOnly)> highestBlock;
        // Whether no other program holds the lock of a counted record now: one that is
        // changing a record may have appended its new value and not yet written its pointer.
        std::function<bool()> noRecordLocked;
    };

    // Checks, without writing or locking, that a value could be appended now: the header
    // is readable and its next free block is neither 0 nor past the end of the file.
    // Throws the DbError append() would.
    void checkAppendable(const std::string& where);

    // Appends contents, one value after the other, in one hold of the memo file's lock,
    // and returns the first block of each. Steps: re-read the next free block and refuse
    // one past the end of the file; when blocks lie past it, write over them only if no
    // record points at or past it (else refuse: a free-block chain); on the first append
    // through this object, start lower when an append was interrupted between this
    // header and the table's count (firstFree()); write the values padded to whole blocks;
    // sync; write the new next free block; sync. where ("表 T のフィールド F") prefixes
    // messages. Throws DbError when the lock stays busy or a write fails; the header then
    // still points where it did.
    std::vector<std::uint32_t> appendAll(const std::vector<BytesView>& contents,
                                         const std::string& where, const Claims& claims);

    // Appends one value at the next free block, under the memo file's lock, never writing
    // over bytes past it and never taking blocks back (no table is asked).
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
    // The block the values go to, given next, the header's next free block. Refuses bytes
    // past next when a record points at or past it (always without claims). On the first
    // call with claims: the block after the last value a counted record uses, when that
    // lies below next, the blocks from there to next are whole values (what an append
    // leaves that stopped after writing this header and before the table's count) and no
    // record is locked. Otherwise next.
    std::uint32_t firstFree(std::uint32_t next, const std::string& where, const Claims* claims);
    // The block after the value that starts at block, nullopt when no whole value of this
    // file's style starts there. Never throws for damage.
    std::optional<std::uint64_t> valueEnd(std::uint32_t block);
    // Whether the blocks from..to hold whole values, one after the other, ending at to.
    bool holdsWholeValues(std::uint64_t from, std::uint64_t to);
    // appendAll() and append(): claims null for append(), which asks no table.
    std::vector<std::uint32_t> appendValues(const std::vector<BytesView>& contents,
                                            const std::string& where, const Claims* claims);

    std::unique_ptr<File> file_;
    Style style_;
    std::uint32_t blockSize_ = 512;
    std::uint64_t knownSize_ = 0;  // the size last asked of the system
    Bytes writeBuffer_;            // the values of the last append, reused by the next
    bool tailChecked_ = false;     // firstFree() looked for blocks to take back
};

}  // namespace db
