/*
 * Hands out a byte range of a file block by block, reading ahead on a second thread when the range
 * exceeds one block. Two slots alternate: the thread fills one while the caller uses the other,
 * and each slot's full flag, guarded by the mutex, says whose turn it is. A view from next()
 * therefore holds only until the following call.
 */
#include "BlockReader.h"

#include <algorithm>

namespace db {

BlockReader::BlockReader(File& file, std::uint64_t start, std::uint64_t length,
                         std::size_t blockSize)
    : file_(file), start_(start), length_(length), blockSize_(std::max<std::size_t>(1, blockSize)) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(length_, blockSize_));
    slots_[0].data.resize(size);
    // The thread starts last, once both buffers have their size.
    if (length_ > blockSize_) {
        slots_[1].data.resize(size);
        thread_ = std::thread([this] { readAhead(); });
    }
}

BlockReader::~BlockReader() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so the thread can't miss it between testing its condition and going
        // to sleep.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

// Returns whether another block follows; a short read also ends the sequence.
bool BlockReader::readBlock(std::uint64_t index, Slot& slot) {
    const std::uint64_t offset = index * blockSize_;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, length_ - offset));
    slot.got = file_.readInto(start_ + offset, slot.data.data(), n);
    return slot.got == n && offset + n < length_;
}

void BlockReader::readAhead() {
    for (std::uint64_t index = 0;; ++index) {
        Slot& slot = slots_[index % 2];
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !slot.full; });
            if (stop_) return;
        }
        bool more = false;
        std::exception_ptr error;
        try {
            // Done without the lock: while full is false, next() leaves this slot's data alone.
            more = readBlock(index, slot);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (error) {
                error_ = error;
            } else {
                slot.full = true;
            }
            finished_ = error || !more;
        }
        changed_.notify_all();
        if (error || !more) return;
    }
}

BytesView BlockReader::next() {
    if (!thread_.joinable()) {  // one block at most: read here
        if (done_ || length_ == 0) return {};
        // Set before reading, so a read that throws is not retried.
        done_ = true;
        readBlock(0, slots_[0]);
        return BytesView(slots_[0].data.data(), slots_[0].got);
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (holding_) {  // the caller is done with the block before: let it be read into
        slots_[(nextBlock_ - 1) % 2].full = false;
        holding_ = false;
        changed_.notify_all();
    }
    Slot& slot = slots_[nextBlock_ % 2];
    // A full slot is delivered even when finished_ is set, so an error surfaces only after the
    // blocks read before it.
    changed_.wait(lock, [&] { return slot.full || finished_; });
    if (!slot.full) {
        if (error_) std::rethrow_exception(error_);
        return {};
    }
    ++nextBlock_;
    holding_ = true;
    return BytesView(slot.data.data(), slot.got);
}

}  // namespace db
