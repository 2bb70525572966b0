#pragma once
// Calls a test's function each time a locker begins waiting for a busy byte-range lock
// (ByteRangeLock::setWaitObserver), for the life of the object; none afterwards. The
// function runs on the waiting thread, between the failed attempt and the first pause,
// holding none of that attempt's locks: a test can look at the files there, or let the
// lock go, and know that the wait has begun rather than guess it from a sleep.

#include <functional>

namespace testsupport {

class ScopedLockWaitObserver {
  public:
    explicit ScopedLockWaitObserver(std::function<void()> onWait);
    ~ScopedLockWaitObserver();
    ScopedLockWaitObserver(const ScopedLockWaitObserver&) = delete;
    ScopedLockWaitObserver& operator=(const ScopedLockWaitObserver&) = delete;
};

}  // namespace testsupport
