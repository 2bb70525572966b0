#include "MdxNode.h"

#include <cstring>

namespace db {

void MdxNode::setCount(std::uint32_t count) {
    LittleEndian::write32(edit_ + MdxLayout::Node::kCount, count);
}

void MdxNode::setLink(std::uint32_t page) {
    LittleEndian::write32(edit_ + MdxLayout::Node::kLink, page);
}

void MdxNode::setPointer(std::size_t i, std::uint32_t pointer) {
    LittleEndian::write32(edit_ + at(i), pointer);
}

void MdxNode::setEntry(std::size_t i, std::uint32_t pointer, BytesView key) {
    setPointer(i, pointer);
    char* const keyAt = edit_ + at(i) + MdxLayout::Node::kPointer;
    std::memcpy(keyAt, key.data(), keyLength_);
    // The padding of an item after the key stays zero.
    std::memset(keyAt + keyLength_, 0, item_ - MdxLayout::Node::kPointer - keyLength_);
}

void MdxNode::insert(std::size_t i, std::uint32_t pointer, BytesView key, bool trailing) {
    const std::uint32_t n = count();
    const std::size_t end = at(n) + (trailing ? MdxLayout::Node::kPointer : 0);
    std::memmove(edit_ + at(i + 1), edit_ + at(i), end - at(i));
    setEntry(i, pointer, key);
    setCount(n + 1);
}

void MdxNode::erase(std::size_t i, bool trailing) {
    const std::uint32_t n = count();
    const std::size_t end = at(n) + (trailing ? MdxLayout::Node::kPointer : 0);
    std::memmove(edit_ + at(i), edit_ + at(i + 1), end - at(i + 1));
    setCount(n - 1);
}

void MdxNode::clearTail(bool trailing, std::size_t blockSize) {
    const std::size_t end = at(count()) + (trailing ? MdxLayout::Node::kPointer : 0);
    if (end < blockSize) std::memset(edit_ + end, 0, blockSize - end);
}

}  // namespace db
