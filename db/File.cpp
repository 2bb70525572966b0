#include "File.h"

#include <algorithm>
#include <atomic>

#ifdef _WIN32
#include "WinFile.h"
#else
#include "PosixFile.h"
#endif

namespace db {
namespace {

// The operating system's files.
class SystemFileSystem : public FileSystem {
  public:
    std::unique_ptr<File> open(const std::filesystem::path& path, Mode mode) override {
#ifdef _WIN32
        return WinFile::open(path, mode);
#else
        return PosixFile::open(path, mode);
#endif
    }
};

SystemFileSystem systemFileSystem;
std::atomic<FileSystem*> installed{nullptr};

}  // namespace

std::size_t File::readInto(std::uint64_t offset, char* data, std::size_t n) {
    const Bytes read = readAt(offset, n);
    std::copy(read.begin(), read.end(), data);
    return read.size();
}

FileSystem& FileSystem::current() {
    FileSystem* fs = installed.load();
    return fs != nullptr ? *fs : systemFileSystem;
}

void FileSystem::install(FileSystem* fs) { installed.store(fs); }

}  // namespace db
