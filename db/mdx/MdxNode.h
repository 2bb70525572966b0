#pragma once
// One B-tree node of a production index tag, edited in place in its block's bytes.
//
// Bytes 0-3 hold the key count, bytes 4-7 a page link (the page a node was split from,
// or the next free block), and from byte 8 the entries of itemLength bytes each: a
// 4-byte pointer, then the key. In a leaf the pointer is a record number; in an inner
// node it is a child's page, and one more pointer follows the last key (in the pointer
// place of entry count), which tells an inner node from a leaf.

#include <cstddef>
#include <cstdint>

#include "Bytes.h"

namespace db {

class MdxNode {
  public:
    static constexpr std::size_t kEntries = 8;

    // block must stay alive while the node is used; it may be longer than a block to
    // hold an entry more while a full node is split.
    MdxNode(Bytes& block, std::size_t itemLength, std::size_t keyLength)
        : block_(block), item_(itemLength), keyLength_(keyLength) {}

    std::uint32_t count() const;
    void setCount(std::uint32_t count);
    void setLink(std::uint32_t page);
    // True when the pointer after the last key is set (the block must hold it).
    bool inner() const;
    std::uint32_t pointer(std::size_t i) const;
    BytesView key(std::size_t i) const;
    void setPointer(std::size_t i, std::uint32_t pointer);
    void setEntry(std::size_t i, std::uint32_t pointer, BytesView key);
    // Moves entries i.. (and, with trailing, the pointer after the last key) one place
    // to the right, writes the new entry at i and counts it.
    void insert(std::size_t i, std::uint32_t pointer, BytesView key, bool trailing);
    // Zeroes every byte after the entries (after the trailing pointer of an inner node),
    // up to blockSize.
    void clearTail(bool trailing, std::size_t blockSize);
    // Byte offset of entry i.
    std::size_t at(std::size_t i) const { return kEntries + i * item_; }

  private:
    Bytes& block_;
    std::size_t item_;
    std::size_t keyLength_;
};

}  // namespace db
