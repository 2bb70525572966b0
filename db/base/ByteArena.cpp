#include "ByteArena.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace db {

namespace {
constexpr std::size_t kFirstBlock = std::size_t{64} * 1024;
constexpr std::size_t kLargestBlock = std::size_t{4} * 1024 * 1024;
constexpr std::size_t kMapFrom = std::size_t{1} * 1024 * 1024;  // mapped from the system
// A mapped block's pages are made present this many bytes at a time, as it fills: in one
// call rather than one fault per page, and none for the part of the last block never used.
constexpr std::size_t kPresentStep = std::size_t{1} * 1024 * 1024;
}  // namespace

ByteArena::~ByteArena() { clear(); }

ByteArena::ByteArena(ByteArena&& other) noexcept
    : blocks_(std::move(other.blocks_)), current_(other.current_), used_(other.used_) {
    other.blocks_.clear();
    other.current_ = 0;
    other.used_ = 0;
}

ByteArena& ByteArena::operator=(ByteArena&& other) noexcept {
    if (this != &other) {
        clear();
        blocks_ = std::move(other.blocks_);
        current_ = other.current_;
        used_ = other.used_;
        other.blocks_.clear();
        other.current_ = 0;
        other.used_ = 0;
    }
    return *this;
}

BytesView ByteArena::keep(BytesView bytes) {
    char* at = take(bytes.size());
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    return BytesView(at, bytes.size());
}

char* ByteArena::take(std::size_t n) {
    // The free blocks a rewind left are filled before a new one is made.
    while (!blocks_.empty() && blocks_[current_].size - used_ < n &&
           current_ + 1 < blocks_.size()) {
        ++current_;
        used_ = 0;
    }
    if (blocks_.empty() || blocks_[current_].size - used_ < n) {
        const std::size_t next =
            blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kLargestBlock);
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(allocate(std::max(next, n)));
        current_ = blocks_.size() - 1;
        used_ = 0;
    }
    Block& block = blocks_[current_];
    char* at = block.data + used_;
    used_ += n;
    if (block.mapped && used_ > block.present) {
        const std::size_t upTo =
            std::min(block.size, (used_ + kPresentStep - 1) / kPresentStep * kPresentStep);
        makePresent(block.data + block.present, upTo - block.present);
        block.present = upTo;
    }
    return at;
}

void ByteArena::makePresent(char* from, std::size_t length) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    // A hint: where the system cannot, the pages come on first use as usual.
    ::madvise(from, length, MADV_POPULATE_WRITE);
#else
    (void)from;
    (void)length;
#endif
}

void ByteArena::clear() {
    for (const Block& block : blocks_) release(block);
    blocks_.clear();
    current_ = 0;
    used_ = 0;
}

void ByteArena::rewind() {
    current_ = 0;
    used_ = 0;
}

ByteArena::Block ByteArena::allocate(std::size_t size) {
#ifdef __linux__
    if (size >= kMapFrom) {
        void* raw =
            ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        return {static_cast<char*>(raw), size, true};
    }
#endif
    return {new char[size], size, false};
}

void ByteArena::release(const Block& block) {
#ifdef __linux__
    if (block.mapped) {
        ::munmap(block.data, block.size);
        return;
    }
#endif
    delete[] block.data;
}

}  // namespace db
