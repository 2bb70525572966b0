#pragma once
// Reads a range of a file block after block, one block ahead: while the caller works on
// one block, a background thread reads the next into a second buffer, so the copying of
// a large table out of the system's cache overlaps the caller's work on it. A range of
// one block is read without a thread.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>

#include "Bytes.h"
#include "File.h"

namespace db {

class BlockReader {
  public:
    // Reads [start, start + length) of file in blocks of blockSize bytes (the last may be
    // shorter). file must outlive the reader and must not be read meanwhile through
    // calls that are not safe from two threads (positioned reads are).
    BlockReader(File& file, std::uint64_t start, std::uint64_t length, std::size_t blockSize);
    // Stops reading ahead and waits for the thread.
    ~BlockReader();
    BlockReader(const BlockReader&) = delete;
    BlockReader& operator=(const BlockReader&) = delete;

    // The next block, valid until the next call; empty once the range is read. A block
    // shorter than asked for (the file ended early) is the last. Throws the DbError of a
    // failed read when the block it was reading is reached.
    BytesView next();

  private:
    struct Slot {
        Bytes data;
        std::size_t got = 0;
        bool full = false;
    };
    void readAhead();
    // Reads block `index` into slot; returns whether a block follows it.
    bool readBlock(std::uint64_t index, Slot& slot);

    File& file_;
    std::uint64_t start_;
    std::uint64_t length_;
    std::size_t blockSize_;
    Slot slots_[2];
    std::uint64_t nextBlock_ = 0;  // the block next() gives next
    bool holding_ = false;         // the caller holds the slot of block nextBlock_ - 1
    bool done_ = false;            // no block follows (threadless reading)

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;      // the reader is to stop
    bool finished_ = false;  // the reader has read its last block, or failed
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace db
