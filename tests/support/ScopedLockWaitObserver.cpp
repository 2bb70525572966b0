/*
 * Hands the function to ByteRangeLock and replaces it with an empty one on destruction, whatever
 * was set before.
 */
#include "ScopedLockWaitObserver.h"

#include "ByteRangeLock.h"

namespace testsupport {

ScopedLockWaitObserver::ScopedLockWaitObserver(std::function<void()> onWait) {
    db::ByteRangeLock::setWaitObserver(std::move(onWait));
}

ScopedLockWaitObserver::~ScopedLockWaitObserver() { db::ByteRangeLock::setWaitObserver({}); }

}  // namespace testsupport
