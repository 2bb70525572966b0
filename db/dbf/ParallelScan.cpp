/*
 * Splits a run of records into blocks and passes them from two reading threads to the thread that
 * calls run(). Worker 0 takes blocks 0, 2, 4 and so on, worker 1 the odd ones. A slot changes
 * hands through its full flag, read and set under mutex_: while it is false the worker fills the
 * slot, while it is true run() reads it, so the record bytes need no lock. The workers start in
 * the constructor, before run() is called.
 */
#include "ParallelScan.h"

#include <algorithm>

namespace db {

ParallelScan::ParallelScan(File& file, std::uint64_t start, std::uint32_t count,
                           std::size_t recordLength, std::uint32_t recordsPerBlock, Filter filter)
    : file_(file),
      start_(start),
      count_(count),
      recordLength_(std::max<std::size_t>(1, recordLength)),
      perBlock_(std::max<std::uint32_t>(1, recordsPerBlock)),
      blocks_((static_cast<std::uint64_t>(count) + perBlock_ - 1) / perBlock_),
      filter_(std::move(filter)),
      threaded_(blocks_ > 1) {
    const std::size_t bytes = std::min<std::uint32_t>(count_, perBlock_) * recordLength_;
    if (!threaded_) {
        slots_.resize(1);
        slots_[0].data.reset(new char[bytes]);
        return;
    }
    // Sized once, before a thread starts: the workers hold references into slots_.
    slots_.resize(std::size_t{kWorkers} * kSlots);
    for (Slot& slot : slots_) slot.data.reset(new char[bytes]);
    workers_.reserve(kWorkers);
    try {
        for (unsigned w = 0; w < kWorkers; ++w) workers_.emplace_back([this, w] { work(w); });
    } catch (...) {  // a thread could not be started: stop the ones that were
        // The destructor does not run when the constructor throws, and destroying a thread that
        // was not joined ends the program.
        stopWorkers();
        throw;
    }
}

ParallelScan::~ParallelScan() { stopWorkers(); }

void ParallelScan::stopWorkers() {
    {
        // Set under the mutex, or a worker between testing stop_ and going to sleep could miss the
        // notification and join() would hang.
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

ParallelScan::Slot& ParallelScan::slotOf(std::uint64_t block) {
    if (!threaded_) return slots_[0];
    // Blocks 0, 2, 4 get slots 0, 1, 0 and blocks 1, 3, 5 slots 2, 3, 2, so a worker can read one
    // block ahead while its previous one is visited.
    return slots_[(block % kWorkers) * kSlots + (block / kWorkers) % kSlots];
}

void ParallelScan::fill(std::uint64_t block, Slot& slot) {
    const std::uint64_t first = block * perBlock_;
    const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(perBlock_, count_ - first));
    const std::size_t got =
        file_.readInto(start_ + first * recordLength_, slot.data.get(), n * recordLength_);
    // The division drops a record cut off by the end of the file, which then counts as a short
    // read.
    slot.records = got / recordLength_;
    slot.last = slot.records < n || block + 1 == blocks_;
    slot.kept.clear();
    for (std::size_t i = 0; i < slot.records; ++i) {
        const auto recno = static_cast<std::uint32_t>(first + i + 1);
        if (!filter_ ||
            filter_(recno, BytesView(slot.data.get() + i * recordLength_, recordLength_)))
            slot.kept.push_back(static_cast<std::uint32_t>(i));
    }
}

void ParallelScan::work(unsigned worker) {
    for (std::uint64_t block = worker; block < blocks_; block += kWorkers) {
        Slot& slot = slotOf(block);
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return stop_ || !slot.full; });
            if (stop_) return;
        }
        std::exception_ptr error;
        try {
            fill(block, slot);
        } catch (...) {
            error = std::current_exception();
        }
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slot.error = error;
            slot.full = true;
            last = error || slot.last;
        }
        // One condition variable serves the reader and both workers, so waking a single thread
        // could wake the wrong one.
        changed_.notify_all();
        if (last) return;  // the blocks after it are never visited
    }
}

void ParallelScan::run(const Visit& visit) {
    for (std::uint64_t block = 0; block < blocks_; ++block) {
        Slot& slot = slotOf(block);
        if (!threaded_) {
            fill(block, slot);
        } else {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [&] { return slot.full; });
            if (slot.error) std::rethrow_exception(slot.error);
        }
        const std::uint64_t first = block * perBlock_;
        for (const std::uint32_t i : slot.kept) {
            if (!visit(static_cast<std::uint32_t>(first + i + 1),
                       BytesView(slot.data.get() + i * recordLength_, recordLength_)))
                return;
        }
        if (slot.last) return;
        if (threaded_) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                slot.full = false;
            }
            changed_.notify_all();
        }
    }
}

}  // namespace db
