/*
 * Reads the old timeout in the initializer list, before the body replaces it, so the destructor
 * can restore it.
 */
#include "ScopedLockTimeout.h"

#include "ByteRangeLock.h"

namespace testsupport {

ScopedLockTimeout::ScopedLockTimeout(std::chrono::milliseconds timeout)
    : previous_(db::ByteRangeLock::timeout()) {
    db::ByteRangeLock::setTimeout(timeout);
}

ScopedLockTimeout::~ScopedLockTimeout() { db::ByteRangeLock::setTimeout(previous_); }

}  // namespace testsupport
