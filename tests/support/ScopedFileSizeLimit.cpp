/*
 * Saves the limit and the signal handler, then changes both for this object's life.
 */
#include "ScopedFileSizeLimit.h"

#ifndef _WIN32

#include <csignal>
#include <stdexcept>

namespace testsupport {

ScopedFileSizeLimit::ScopedFileSizeLimit(std::size_t bytes) {
    if (getrlimit(RLIMIT_FSIZE, &previousLimit_) != 0)
        throw std::runtime_error("cannot read the file size limit");
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previousLimit_;
    // Only the soft limit drops; lowering the hard one could not be undone without privileges.
    small.rlim_cur = bytes;
    if (setrlimit(RLIMIT_FSIZE, &small) != 0) {
        std::signal(SIGXFSZ, previousHandler_);
        throw std::runtime_error("cannot set the file size limit");
    }
}

ScopedFileSizeLimit::~ScopedFileSizeLimit() {
    // The limit goes back first, while SIGXFSZ is still ignored.
    setrlimit(RLIMIT_FSIZE, &previousLimit_);
    std::signal(SIGXFSZ, previousHandler_);
}

}  // namespace testsupport

#endif
