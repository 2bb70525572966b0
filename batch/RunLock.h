#pragma once
// Keeps two deaccession runs on one register from overlapping: held from the select to
// the end of the delete, so a later run selects only after the earlier one has marked
// its records deleted, and copies nothing twice. It is a byte-range lock on MASTER.DBF
// at 0xF0000000, beyond the lock bytes dBASE programs use, so the host system never
// meets it; other runs wait for it as for any busy lock (db::ByteRangeLock).

#include <filesystem>
#include <memory>
#include <optional>

#include "ByteRangeLock.h"
#include "File.h"

class RunLock {
  public:
    static constexpr std::uint64_t kOffset = 0xF0000000ull;

    // Opens the folder's MASTER.DBF for writing (so a register whose master cannot be
    // written is refused before anything is done) and takes the lock, waiting while
    // another run holds it. Throws db::DbError naming the file when it is missing or not
    // writable, or when the lock stays busy.
    explicit RunLock(const std::filesystem::path& folder);
    ~RunLock();
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

  private:
    std::unique_ptr<db::File> file_;
    std::optional<db::ByteRangeLock> lock_;
};
