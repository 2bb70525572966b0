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
constexpr std::size_t kMapFrom = std::size_t{2} * 1024 * 1024;  // one huge page
}  // namespace

ByteArena::~ByteArena() { clear(); }

ByteArena::ByteArena(ByteArena&& other) noexcept
    : blocks_(std::move(other.blocks_)), used_(other.used_) {
    other.blocks_.clear();
    other.used_ = 0;
}

ByteArena& ByteArena::operator=(ByteArena&& other) noexcept {
    if (this != &other) {
        clear();
        blocks_ = std::move(other.blocks_);
        used_ = other.used_;
        other.blocks_.clear();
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
    if (blocks_.empty() || blocks_.back().size - used_ < n) {
        const std::size_t next =
            blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kLargestBlock);
        blocks_.reserve(blocks_.size() + 1);
        blocks_.push_back(allocate(std::max(next, n)));
        used_ = 0;
    }
    char* at = blocks_.back().data + used_;
    used_ += n;
    return at;
}

void ByteArena::clear() {
    for (const Block& block : blocks_) release(block);
    blocks_.clear();
    used_ = 0;
}

ByteArena::Block ByteArena::allocate(std::size_t size) {
#ifdef __linux__
    if (size >= kMapFrom) {
        // Mapped with room to start on a huge-page boundary, so that the whole block can
        // be huge pages; the unaligned ends are given back.
        void* raw = ::mmap(nullptr, size + kMapFrom, PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        char* const base = static_cast<char*>(raw);
        const auto misaligned = reinterpret_cast<std::uintptr_t>(base) % kMapFrom;
        char* const p = misaligned == 0 ? base : base + (kMapFrom - misaligned);
        if (p != base) ::munmap(base, static_cast<std::size_t>(p - base));
        const std::size_t tail = static_cast<std::size_t>(base + size + kMapFrom - (p + size));
        if (tail != 0) ::munmap(p + size, tail);
        ::madvise(p, size, MADV_HUGEPAGE);  // a hint: without huge pages it works the same
        return {p, size, true};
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
