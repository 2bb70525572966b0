#pragma once
// Reads a file's run of fixed-length records block by block with two worker threads,
// each reading every other block into its own buffers and sorting out the records a
// filter keeps; the calling thread visits the kept records in record order. Copying a
// large table out of the system's cache and looking at each record then takes two cores
// instead of one. A run of one block is read on the calling thread alone.

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Bytes.h"
#include "File.h"

namespace db {

class ParallelScan {
  public:
    // Called for every record on a worker thread: must only read its arguments and data
    // that does not change during the scan. Returns whether the record is visited.
    using Filter = std::function<bool(std::uint32_t recno, BytesView record)>;
    using Visit = std::function<bool(std::uint32_t recno, BytesView record)>;

    // Records 1..count of recordLength bytes from offset start of file, recordsPerBlock
    // to a read. A null filter keeps every record. file must outlive the scan and allow
    // positioned reads from two threads.
    ParallelScan(File& file, std::uint64_t start, std::uint32_t count, std::size_t recordLength,
                 std::uint32_t recordsPerBlock, Filter filter);
    // Stops the workers and waits for them.
    ~ParallelScan();
    ParallelScan(const ParallelScan&) = delete;
    ParallelScan& operator=(const ParallelScan&) = delete;

    // Calls visit(recno, record) for each kept record in record order, on this thread,
    // until visit returns false or the records end; the file ending early (a short read)
    // ends them too. Throws what a read or the filter threw, once the records before
    // are visited. Runs once.
    void run(const Visit& visit);

  private:
    static constexpr unsigned kWorkers = 2;
    static constexpr unsigned kSlots = 2;  // buffers per worker

    struct Slot {
        std::unique_ptr<char[]> data;     // left uninitialised: the reads fill it
        std::vector<std::uint32_t> kept;  // indexes of kept records in data
        std::size_t records = 0;          // whole records read
        bool last = false;                // no block follows (end of range, or a short read)
        bool full = false;
        std::exception_ptr error;
    };
    // Reads block `block` into slot and filters it.
    void fill(std::uint64_t block, Slot& slot);
    void work(unsigned worker);
    Slot& slotOf(std::uint64_t block);
    void stopWorkers();

    File& file_;
    std::uint64_t start_;
    std::uint32_t count_;
    std::size_t recordLength_;
    std::uint32_t perBlock_;
    std::uint64_t blocks_;
    Filter filter_;
    // Whether workers read the blocks. Set before they start: the workers_ vector itself
    // is still being filled while the first worker runs.
    const bool threaded_;
    std::vector<Slot> slots_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace db
