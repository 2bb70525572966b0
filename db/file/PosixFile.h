#pragma once
// File on a POSIX system: pread/pwrite with 64-bit offsets and open-file-description
// byte-range locks (F_OFD_SETLK). OFD locks belong to the open file, not to the process,
// so two handles in one process exclude each other and closing one handle never drops
// the locks of another.

#ifndef _WIN32

#include <atomic>

#include "File.h"
#include "PlatformFileSystem.h"

namespace db {

class PosixFile : public File {
  public:
    ~PosixFile() override;

    Bytes readAt(std::uint64_t offset, std::size_t n) override;
    std::size_t readInto(std::uint64_t offset, char* data, std::size_t n) override;
    void writeAt(std::uint64_t offset, BytesView data) override;
    std::uint64_t size() override;
    void sync() override;
    void startWriteback(std::uint64_t offset, std::uint64_t length) override;
    bool tryLock(std::uint64_t offset, std::uint64_t length) override;
    void unlock(std::uint64_t offset, std::uint64_t length) override;
    const std::filesystem::path& path() const override { return path_; }

  private:
    friend class PlatformFileSystem;  // opens and creates these
    PosixFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    [[noreturn]] void fail(const char* what, int err) const;

    std::filesystem::path path_;
    int fd_;
    // The first failure startWriteback met, for sync() to report: waiting on a range
    // takes the system's record of a failed write with it.
    std::atomic<int> writebackError_{0};
};

}  // namespace db

#endif
