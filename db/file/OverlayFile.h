#pragma once
// A file seen with some of its byte ranges replaced: reads return the underlying file's
// bytes with the replaced ranges laid over them, and nothing is ever written. It lets a
// reader see a file as it would be after a set of writes (an index as an undo log would
// restore it) without making them.

#include <cstdint>
#include <filesystem>
#include <map>

#include "Bytes.h"
#include "File.h"

namespace db {

class OverlayFile : public File {
  public:
    // ranges: replacement bytes by file offset, not overlapping one another. The file
    // must outlive the overlay. A range may reach past the file's end: the overlay's size
    // is then that of the file grown to hold it.
    OverlayFile(File& file, std::map<std::uint64_t, Bytes> ranges);

    Bytes readAt(std::uint64_t offset, std::size_t n) override;
    std::size_t readInto(std::uint64_t offset, char* data, std::size_t n) override;
    // Throws DbError naming the file: the overlay is only read.
    void writeAt(std::uint64_t offset, BytesView data) override;
    std::uint64_t size() override;
    // Nothing: nothing is ever written through the overlay.
    void sync() override;
    bool tryLock(std::uint64_t offset, std::uint64_t length) override;
    void unlock(std::uint64_t offset, std::uint64_t length) override;
    const std::filesystem::path& path() const override;

  private:
    File& file_;
    std::map<std::uint64_t, Bytes> ranges_;
};

}  // namespace db
