#include "BackgroundWriteback.h"

#include <algorithm>

namespace db {

BackgroundWriteback::BackgroundWriteback(File& file) : file_(file), thread_([this] { run(); }) {}

BackgroundWriteback::~BackgroundWriteback() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void BackgroundWriteback::send(std::uint64_t offset, std::uint64_t length) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ranges_.emplace_back(offset, length);
    }
    wake_.notify_one();
}

void BackgroundWriteback::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return done_ || !ranges_.empty(); });
        if (ranges_.empty()) return;  // done, and nothing left
        // Every range handed over meanwhile goes in the same call: one span from the
        // lowest to the highest, whose clean pages cost nothing to pass over.
        std::uint64_t offset = ranges_.front().first;
        std::uint64_t end = offset + ranges_.front().second;
        for (const auto& [from, length] : ranges_) {
            offset = std::min(offset, from);
            end = std::max(end, from + length);
        }
        ranges_.clear();
        lock.unlock();
        try {
            file_.startWriteback(offset, end - offset);
        } catch (...) {
            // Only a hint: whatever went wrong shows again at the caller's sync.
        }
        lock.lock();
    }
}

}  // namespace db
