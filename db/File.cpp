/*
 * Binds the file interface to WinFile or PosixFile, chosen at compile time. Callers such as
 * DbfTable::open go through current(), which gives the installed file system or, when none is
 * installed, the system's own.
 */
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

#ifdef _WIN32
using Platform = WinFile;
#else
using Platform = PosixFile;
#endif

// The operating system's files.
class SystemFileSystem : public FileSystem {
  public:
    std::unique_ptr<File> open(const std::filesystem::path& path, Mode mode) override {
        return Platform::open(path, mode);
    }
};

SystemFileSystem systemFileSystem;
std::atomic<FileSystem*> installed{nullptr};

}  // namespace

// Copies through the temporary readAt returns, so data needs room for n bytes but only the
// returned count is filled; DbfTable::readRecordOf takes a smaller count as a cut-off record.
std::size_t File::readInto(std::uint64_t offset, char* data, std::size_t n) {
    const Bytes read = readAt(offset, n);
    std::copy(read.begin(), read.end(), data);
    return read.size();
}

void File::startWriteback(std::uint64_t, std::uint64_t) {}

std::unique_ptr<File> FileSystem::create(const std::filesystem::path& path) {
    return Platform::create(path);
}

void FileSystem::replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    Platform::replace(from, to);
}

void FileSystem::remove(const std::filesystem::path& path) { Platform::remove(path); }

void FileSystem::syncFolder(const std::filesystem::path& folder) { Platform::syncFolder(folder); }

std::uint64_t FileSystem::freeSpace(const std::filesystem::path& folder) {
    return Platform::freeSpace(folder);
}

FileSystem& FileSystem::system() { return systemFileSystem; }

FileSystem& FileSystem::current() {
    FileSystem* fs = installed.load();
    return fs != nullptr ? *fs : systemFileSystem;
}

// Keeps only the pointer, so fs must outlive its use; null brings the system's files back.
void FileSystem::install(FileSystem* fs) { installed.store(fs); }

}  // namespace db
