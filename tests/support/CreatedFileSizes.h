#pragma once
// The system's file system, noting the largest size each file created through it reached:
// what the engine's own files (undo logs and journals, each written beside its place and
// renamed there) take on the volume while they are written. Installs itself as
// db::FileSystem::current() while it lives.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "File.h"
#include "ScopedFileSystem.h"

namespace testsupport {

class CreatedFileSizes : public db::FileSystem {
  public:
    CreatedFileSizes() = default;
    CreatedFileSizes(const CreatedFileSizes&) = delete;
    CreatedFileSizes& operator=(const CreatedFileSizes&) = delete;

    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override;
    std::unique_ptr<db::File> create(const std::filesystem::path& path) override;

    // The sum of the largest sizes of the files created whose names begin with prefix, each
    // creation counted apart (a file created twice counts twice).
    std::uint64_t total(const std::string& prefix) const;

  private:
    class Sized;
    void grew(std::uint64_t creation, std::uint64_t size);

    mutable std::mutex mutex_;
    std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> created_;  // name, largest
    std::uint64_t next_ = 0;
    // Last, so that it is made current once the rest is built and let go first.
    ScopedFileSystem installed_{*this};
};

}  // namespace testsupport
