#pragma once
// Copies of byte strings kept one after another in large blocks that never move, so a
// view of a kept copy stays valid for as long as the arena. Holding thousands of
// records this way costs one allocation per block instead of one per record; blocks
// grow from 64 KiB to 4 MiB, and on Linux the large ones are mapped, their pages made
// present a megabyte at a time as they fill (fresh memory otherwise costs a page fault
// per 4 KiB).

#include <cstddef>
#include <memory>
#include <vector>

#include "Bytes.h"

namespace db {

class ByteArena {
  public:
    ByteArena() = default;
    ~ByteArena();
    ByteArena(ByteArena&& other) noexcept;
    ByteArena& operator=(ByteArena&& other) noexcept;
    ByteArena(const ByteArena&) = delete;
    ByteArena& operator=(const ByteArena&) = delete;

    // Copies bytes into the arena and returns a view of the copy.
    BytesView keep(BytesView bytes);
    // Room for n bytes, uninitialised, for the caller to fill.
    char* take(std::size_t n);
    // Frees every block; views given out before become invalid.
    void clear();
    // Forgets every copy but keeps the blocks, to be filled again from the first: views
    // given out before become invalid, and memory already made present is used again.
    void rewind();

  private:
    struct Block {
        char* data;
        std::size_t size;
        bool mapped;              // from the system's page mapping, not from new[]
        std::size_t present = 0;  // bytes from data on made present (mapped blocks)
    };
    static Block allocate(std::size_t size);
    static void release(const Block& block);
    static void makePresent(char* from, std::size_t length);

    std::vector<Block> blocks_;
    std::size_t current_ = 0;  // the block being filled; those after it are free
    std::size_t used_ = 0;     // bytes used in the current block
};

}  // namespace db
