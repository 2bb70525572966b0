#pragma once
// A production index file (.MDX, dBASE IV/5 layout), read only.
//
// Page 0 holds the file header and the tag table (32-byte entries from byte 544); each
// tag has a header page and a B-tree of node pages. File offsets are page number x 512;
// a node takes one block (the block size of header bytes 22-23). A node holds its key
// count (bytes 0-3) and, from byte 8, entries of a 4-byte pointer and the key. In a leaf
// the pointer is a record number; in an inner node it is a child page and there is one
// more pointer than keys (an inner node is told by a non-zero pointer after its last key).
//
// Every page number and offset read from the file is checked against the file's size
// and the block, and no page is visited twice, so a damaged file is refused with a
// DbError naming it and never read out of bounds or walked forever.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "File.h"
#include "MdxTag.h"

namespace db {

class MdxIndex {
  public:
    struct Entry {
        Bytes key;  // keyLength bytes as stored
        std::uint32_t record = 0;
    };

    // One node page of a tag as readNode() read it.
    struct Node {
        std::uint32_t page = 0;
        std::uint32_t count = 0;  // keys in the node
        bool inner = false;       // pointers are child pages, count + 1 of them
        Bytes block;              // the whole block

        // Pointer i (a record number in a leaf, a child page in an inner node): i < count,
        // or i == count in an inner node. Key i (tag.keyLength bytes as stored): i < count.
        // Unchecked: the indexes are the caller's to keep in range.
        std::uint32_t pointer(const MdxTag& tag, std::size_t i) const;
        BytesView key(const MdxTag& tag, std::size_t i) const;
    };

    // Opens the index at path read-only through FileSystem::current() and reads its file
    // header and every tag header. Throws DbError naming the file when it cannot be opened,
    // is damaged (short header, tag count beyond the tag table, a page past the end, an
    // implausible key length) or is of the level-7 layout, which is not read.
    static MdxIndex open(const std::filesystem::path& path);

    // The tags in the order of the tag table.
    const std::vector<MdxTag>& tags() const { return tags_; }
    // Block size in bytes (one node page).
    std::uint32_t blockSize() const { return blockSize_; }

    // Every entry of tag in key order (in the order the tree stores them, so a descending
    // tag gives its keys from the largest). Throws DbError naming the file and the tag for
    // a page past the end, a page reached twice (a loop), or a node whose key count does
    // not fit its block.
    std::vector<Entry> entries(const MdxTag& tag);

    // Reads node page of tag into node, reusing its buffer. Throws DbError naming the file
    // and the tag, as entries() does, for page 0, a page past the end or a key count that
    // does not fit the block; nothing else is checked (not the keys' order, nor whether
    // the page belongs to the tag).
    void readNode(const MdxTag& tag, std::uint32_t page, Node& node);

    // Pages of 512 bytes in the file (a bound on the nodes any walk can visit).
    std::uint64_t pageCount() const { return size_ / 512; }

    // Throws DbError saying the file (named) is damaged, and why.
    [[noreturn]] void fail(const std::string& why) const;

    // The value of a 12-byte BCD key of an N tag. Throws DbError for a key of another size.
    static double numberKey(BytesView key);
    // A key as text for display: a C key as its bytes, an N key as its number, a D key as
    // the day it stores (YYYY-MM-DD, from the Julian day number it holds).
    static std::string keyText(const MdxTag& tag, BytesView key);

  private:
    explicit MdxIndex(std::unique_ptr<File> file);
    std::string name() const;
    // Reads page's block into block, checking page against the file size; what names the
    // page.
    void readBlock(std::uint32_t page, const std::function<std::string()>& what, Bytes& block);
    MdxTag readTag(BytesView tableEntry);

    std::unique_ptr<File> file_;
    std::uint64_t size_ = 0;
    std::uint32_t blockSize_ = 0;
    std::vector<MdxTag> tags_;
};

}  // namespace db
