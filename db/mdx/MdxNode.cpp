#include "MdxNode.h"

#include <cstring>

#include "LittleEndian.h"

namespace db {

std::uint32_t MdxNode::count() const { return LittleEndian::read32(block_, 0); }

void MdxNode::setCount(std::uint32_t count) { LittleEndian::write32(block_.data(), count); }

void MdxNode::setLink(std::uint32_t page) { LittleEndian::write32(block_.data() + 4, page); }

bool MdxNode::inner() const { return pointer(count()) != 0; }

std::uint32_t MdxNode::pointer(std::size_t i) const { return LittleEndian::read32(block_, at(i)); }

BytesView MdxNode::key(std::size_t i) const {
    return BytesView(block_).substr(at(i) + 4, keyLength_);
}

void MdxNode::setPointer(std::size_t i, std::uint32_t pointer) {
    LittleEndian::write32(block_.data() + at(i), pointer);
}

void MdxNode::setEntry(std::size_t i, std::uint32_t pointer, BytesView key) {
    setPointer(i, pointer);
    std::memcpy(block_.data() + at(i) + 4, key.data(), keyLength_);
    // The padding of an item after the key stays zero.
    std::memset(block_.data() + at(i) + 4 + keyLength_, 0, item_ - 4 - keyLength_);
}

void MdxNode::insert(std::size_t i, std::uint32_t pointer, BytesView key, bool trailing) {
    const std::uint32_t n = count();
    const std::size_t end = at(n) + (trailing ? 4 : 0);
    std::memmove(block_.data() + at(i + 1), block_.data() + at(i), end - at(i));
    setEntry(i, pointer, key);
    setCount(n + 1);
}

void MdxNode::clearTail(bool trailing, std::size_t blockSize) {
    const std::size_t end = at(count()) + (trailing ? 4 : 0);
    if (end < blockSize) std::memset(block_.data() + end, 0, blockSize - end);
}

}  // namespace db
