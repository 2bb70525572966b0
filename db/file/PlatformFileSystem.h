#pragma once
// The operating system's file system: FileSystem's calls made to the system. Defined by
// the platform's file, PosixFile.cpp or WinFile.cpp, whichever the build compiles;
// FileSystem::system() is one of these, and FileSystem's defaults go to it.

#include "File.h"

namespace db {

class PlatformFileSystem : public FileSystem {
  public:
    // See FileSystem: each throws DbError naming the path (or folder) when the system
    // refuses.
    std::unique_ptr<File> open(const std::filesystem::path& path, Mode mode) override;
    std::unique_ptr<File> create(const std::filesystem::path& path) override;
    void replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void remove(const std::filesystem::path& path) override;
    void syncFolder(const std::filesystem::path& folder) override;
    std::uint64_t freeSpace(const std::filesystem::path& folder) override;
};

}  // namespace db
