#pragma once
// Limits how large a file this process may write (RLIMIT_FSIZE) for the life of the
// object, with SIGXFSZ ignored so that a write past the limit fails with EFBIG instead of
// ending the process; both are put back afterwards. POSIX only.

#ifndef _WIN32

#include <sys/resource.h>

#include <cstddef>

namespace testsupport {

class ScopedFileSizeLimit {
  public:
    // Throws std::runtime_error when the limit cannot be set.
    explicit ScopedFileSizeLimit(std::size_t bytes);
    ~ScopedFileSizeLimit();
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

  private:
    rlimit previousLimit_{};
    void (*previousHandler_)(int) = nullptr;
};

}  // namespace testsupport

#endif
