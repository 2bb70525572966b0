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
#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "File.h"

namespace db {

class MemoFile {
  public:
    enum class Style { DBase3, DBase4 };

    // Opens the memo file at path. Throws DbError naming it when it cannot be opened.
    static std::unique_ptr<MemoFile> open(const std::filesystem::path& path, FileSystem::Mode mode,
                                          Style style);

    Style style() const { return style_; }
    // Block size in bytes (512 for dBASE III style; from the header otherwise, 512 when
    // the header gives 0 or an implausible size).
    std::uint32_t blockSize() const { return blockSize_; }
    const std::filesystem::path& path() const { return file_->path(); }

    // Reads the value starting at block. where ("表 T のフィールド F") prefixes messages.
    // Throws DbError for a block past the end, a length past the end or a damaged block.
    Bytes read(std::uint32_t block, const std::string& where);

    // Checks, without writing or locking, that a value could be appended now: the next
    // free block must be the end of the file. Throws the DbError append() would.
    void checkAppendable(const std::string& where);

    // Appends content as one value under the memo file's lock and returns its first block.
    // Re-reads the next free block from the header, refuses (DbError) a file whose free
    // space is not at its end, writes the value padded to whole blocks, then the new
    // next free block. Throws DbError when the lock stays busy or a write fails.
    std::uint32_t append(BytesView content, const std::string& where);

    // Appends several values, one after the other, in one hold of the memo file's lock,
    // exactly as that many append() calls in a row would lay them out, and returns the
    // first block of each. The values go out in one write, then the new next free block.
    // Throws like append(); on a failed write none of them is counted in the header.
    std::vector<std::uint32_t> appendAll(const std::vector<BytesView>& contents,
                                         const std::string& where);

  private:
    MemoFile(std::unique_ptr<File> file, Style style);
    std::string name() const { return path().filename().string(); }
    [[noreturn]] void fail(const std::string& where, const std::string& why) const;
    Bytes readDBase3(std::uint64_t offset);

    std::unique_ptr<File> file_;
    Style style_;
    std::uint32_t blockSize_ = 512;
    Bytes writeBuffer_;  // the values of the last append, reused by the next
};

}  // namespace db
