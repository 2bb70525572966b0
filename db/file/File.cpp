#include "File.h"

#include <algorithm>
#include <atomic>

namespace db {
namespace {

std::atomic<FileSystem*> installed{nullptr};

}  // namespace

std::size_t File::readInto(std::uint64_t offset, char* data, std::size_t n) {
    const Bytes read = readAt(offset, n);
    std::copy(read.begin(), read.end(), data);
    return read.size();
}

void File::startWriteback(std::uint64_t, std::uint64_t) {}

// FileSystem's defaults and system() are the platform's: PosixFile.cpp or WinFile.cpp,
// whichever the build compiles.

FileSystem& FileSystem::current() {
    FileSystem* fs = installed.load();
    return fs != nullptr ? *fs : system();
}

void FileSystem::install(FileSystem* fs) { installed.store(fs); }

}  // namespace db
