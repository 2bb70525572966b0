#pragma once
// File on Windows: CreateFileW shared for reading and writing (for reading only in
// ReadDenyWrite), ReadFile/WriteFile at OVERLAPPED offsets, and LockFileEx/UnlockFileEx
// byte-range locks (the locks the BDE and other dBASE programs use on shared tables).

#ifdef _WIN32

#include "File.h"
#include "PlatformFileSystem.h"

namespace db {

class WinFile : public File {
  public:
    ~WinFile() override;

    Bytes readAt(std::uint64_t offset, std::size_t n) override;
    void writeAt(std::uint64_t offset, BytesView data) override;
    std::uint64_t size() override;
    void sync() override;
    bool tryLock(std::uint64_t offset, std::uint64_t length) override;
    void unlock(std::uint64_t offset, std::uint64_t length) override;
    const std::filesystem::path& path() const override { return path_; }

  private:
    friend class PlatformFileSystem;  // opens and creates these
    WinFile(std::filesystem::path path, void* handle) : path_(std::move(path)), handle_(handle) {}
    [[noreturn]] void fail(const char* what, unsigned long err) const;

    std::filesystem::path path_;
    void* handle_;  // HANDLE
};

}  // namespace db

#endif
