#include "ByteRangeLock.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "DbError.h"

namespace db {
namespace {
std::atomic<long long> timeoutMs{10000};

std::mutex observerMutex;
std::function<void()> waitObserver;

void waitBegins() {
    std::function<void()> observer;
    {
        std::lock_guard<std::mutex> guard(observerMutex);
        observer = waitObserver;
    }
    if (observer) observer();
}
}  // namespace

std::chrono::milliseconds ByteRangeLock::timeout() {
    return std::chrono::milliseconds(timeoutMs.load());
}

void ByteRangeLock::setTimeout(std::chrono::milliseconds t) { timeoutMs.store(t.count()); }

void ByteRangeLock::setWaitObserver(std::function<void()> observer) {
    std::lock_guard<std::mutex> guard(observerMutex);
    waitObserver = std::move(observer);
}

void ByteRangeLock::pause(int attempt) {
    // 1 ms at first, growing to 20 ms, so short waits stay short.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(1 + attempt, 20)));
}

bool ByteRangeLock::retry(const std::function<bool()>& attempt) {
    const auto deadline = std::chrono::steady_clock::now() + timeout();
    for (int tries = 0;; ++tries) {
        if (attempt()) return true;
        if (tries == 0) waitBegins();
        if (std::chrono::steady_clock::now() >= deadline) return false;
        pause(tries);
    }
}

ByteRangeLock::ByteRangeLock(File& file, std::uint64_t offset, std::uint64_t length,
                             const std::string& busyMessage)
    : file_(file), offset_(offset), length_(length) {
    if (!retry([&] { return held_ = file_.tryLock(offset_, length_); })) throw DbError(busyMessage);
}

ByteRangeLock::ByteRangeLock(File& file, std::uint64_t offset, std::uint64_t length)
    : file_(file), offset_(offset), length_(length), held_(file.tryLock(offset, length)) {}

ByteRangeLock::~ByteRangeLock() {
    if (!held_) return;
    try {
        file_.unlock(offset_, length_);
    } catch (const DbError&) {
        // A destructor cannot report it (it may run while another exception unwinds);
        // the system drops the lock anyway when the file is closed.
    }
}

void ByteRangeLock::release() {
    if (!held_) return;
    held_ = false;
    file_.unlock(offset_, length_);
}

}  // namespace db
