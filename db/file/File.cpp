#include "File.h"

#include <algorithm>
#include <atomic>

#include "PlatformFileSystem.h"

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

// FileSystem's defaults are the operating system's calls.
std::unique_ptr<File> FileSystem::create(const std::filesystem::path& path) {
    return system().create(path);
}

void FileSystem::replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    system().replace(from, to);
}

void FileSystem::remove(const std::filesystem::path& path) { system().remove(path); }

void FileSystem::syncFolder(const std::filesystem::path& folder) { system().syncFolder(folder); }

std::uint64_t FileSystem::freeSpace(const std::filesystem::path& folder) {
    return system().freeSpace(folder);
}

FileSystem& FileSystem::system() {
    static PlatformFileSystem fs;
    return fs;
}

FileSystem& FileSystem::current() {
    FileSystem* fs = installed.load();
    return fs != nullptr ? *fs : system();
}

void FileSystem::install(FileSystem* fs) { installed.store(fs); }

}  // namespace db
