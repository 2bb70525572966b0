#pragma once
// Sends ranges of a file to the disk from a thread of its own (File::startWriteback),
// while the caller goes on writing other parts of the file, so that the caller's final
// File::sync() has less left to wait for. Only a speed-up: the caller still syncs, and
// a range that is not sent changes nothing but the time that sync takes.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "File.h"

namespace db {

class BackgroundWriteback {
  public:
    explicit BackgroundWriteback(File& file);
    // Waits for the ranges handed over so far to be sent.
    ~BackgroundWriteback();
    BackgroundWriteback(const BackgroundWriteback&) = delete;
    BackgroundWriteback& operator=(const BackgroundWriteback&) = delete;

    // Hands [offset, offset + length) over to be sent; returns at once.
    void send(std::uint64_t offset, std::uint64_t length);

  private:
    void run();

    File& file_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<std::uint64_t, std::uint64_t>> ranges_;
    bool done_ = false;
    std::thread thread_;  // last: started once the members above exist
};

}  // namespace db
