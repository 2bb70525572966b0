#pragma once
// One B-tree node of a production index tag, read from its block's bytes or edited in
// place: the one view of a node's layout.
//
// Bytes 0-3 hold the key count, bytes 4-7 a page link (the page a node was split from,
// or the next free block), and from byte 8 the entries of itemLength bytes each: a
// 4-byte pointer, then the key. In a leaf the pointer is a record number; in an inner
// node it is a child's page, and one more pointer follows the last key (in the pointer
// place of entry count). That pointer tells the two apart: a node is inner when the
// block has room for it and it is not 0 (a leaf's is 0, or past the block when full).

#include <cstddef>
#include <cstdint>

#include "Bytes.h"
#include "LittleEndian.h"
#include "MdxLayout.h"

namespace db {

class MdxNode {
  public:
    static constexpr std::size_t kEntries = MdxLayout::Node::kEntries;

    // A view for reading block, which must stay alive and unchanged in size while the
    // node is used. The editing functions must not be called on it.
    MdxNode(BytesView block, std::size_t itemLength, std::size_t keyLength)
        : bytes_(block), item_(itemLength), keyLength_(keyLength) {}
    // A view for reading and editing block in place; block may be longer than a block to
    // hold an entry more while a full node is split.
    MdxNode(Bytes& block, std::size_t itemLength, std::size_t keyLength)
        : bytes_(block), edit_(block.data()), item_(itemLength), keyLength_(keyLength) {}

    // The keys a node of blockSize bytes holds: its entries from byte 8 and, in an inner
    // node, the pointer after the last key. Precondition: blockSize >= 12.
    static std::size_t capacity(std::size_t blockSize, std::size_t itemLength) {
        return (blockSize - kEntries - MdxLayout::Node::kPointer) / itemLength;
    }

    std::uint32_t count() const { return LittleEndian::read32(bytes_, MdxLayout::Node::kCount); }
    // Whether the entries count() says the node holds fit in the view's bytes.
    bool countFits() const {
        return std::uint64_t{kEntries} + std::uint64_t{count()} * item_ <= bytes_.size();
    }
    // Whether the node is inner: the view has room for the pointer after the last key and
    // that pointer is set. Precondition: countFits().
    bool inner() const {
        return at(count()) + MdxLayout::Node::kPointer <= bytes_.size() && pointer(count()) != 0;
    }
    std::uint32_t pointer(std::size_t i) const { return LittleEndian::read32(bytes_, at(i)); }
    BytesView key(std::size_t i) const {
        return bytes_.substr(at(i) + MdxLayout::Node::kPointer, keyLength_);
    }
    // Byte offset of entry i.
    std::size_t at(std::size_t i) const { return kEntries + i * item_; }

    // Editing (a view made over Bytes& only).
    void setCount(std::uint32_t count);
    void setLink(std::uint32_t page);
    void setPointer(std::size_t i, std::uint32_t pointer);
    void setEntry(std::size_t i, std::uint32_t pointer, BytesView key);
    // Moves entries i.. (and, with trailing, the pointer after the last key) one place
    // to the right, writes the new entry at i and counts it.
    void insert(std::size_t i, std::uint32_t pointer, BytesView key, bool trailing);
    // Takes entry i out: entries after it (and, with trailing, the pointer after the last
    // key) move one place to the left; the count drops by one. Bytes after the entries
    // are left for clearTail().
    void erase(std::size_t i, bool trailing);
    // Zeroes every byte after the entries (after the trailing pointer of an inner node),
    // up to blockSize.
    void clearTail(bool trailing, std::size_t blockSize);

  private:
    BytesView bytes_;
    char* edit_ = nullptr;
    std::size_t item_;
    std::size_t keyLength_;
};

}  // namespace db
