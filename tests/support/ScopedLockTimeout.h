#pragma once
// Sets how long a busy byte-range lock is waited for (ByteRangeLock::setTimeout) for the
// life of the object, and puts the previous timeout back afterwards.

#include <chrono>

namespace testsupport {

class ScopedLockTimeout {
  public:
    explicit ScopedLockTimeout(std::chrono::milliseconds timeout);
    ~ScopedLockTimeout();
    ScopedLockTimeout(const ScopedLockTimeout&) = delete;
    ScopedLockTimeout& operator=(const ScopedLockTimeout&) = delete;

  private:
    std::chrono::milliseconds previous_;
};

}  // namespace testsupport
