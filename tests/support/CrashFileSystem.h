#pragma once
// A file system for power-loss tests. It works on the real files of a test's folder and
// keeps, beside them, what a disk would still hold if the power failed now: for every file
// it has touched, the content that has reached the disk (its durable image) and the writes
// made since; for every name, the file it durably names and the creates, renames and
// removes made since. File::sync makes a file's writes durable, syncFolder a folder's
// entries. Files are followed by identity, so two handles of one file share its writes,
// and a rename carries the file with it.
//
// Each writeAt, sync, create, replace, remove and syncFolder is an event, numbered from 1.
// crashAt(n) makes the power fail at event n; settle() then rewrites the real files to one
// state the disk could hold afterwards, and the next run starts from there:
//
//     CrashFileSystem fs;  // db::FileSystem::current() while it lives
//     fs.crashAt(n);
//     EXPECT_THROW(runTheBatch(), CrashFileSystem::PowerFailure);
//     fs.settle(CrashFileSystem::Outcome::Torn, seed);
//     ... run again, check the tables ...
//
// Crash tests do this through forEachPowerFailure and powerFailsAt (PowerFailureTrial.h),
// which try the one table of power-failure points.
//
// A file is first seen when a path is opened, created, replaced or removed through this
// file system; its content then (or its absence) is taken as durable. Paths never touched
// are left alone by settle().

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "File.h"
#include "ScopedFileSystem.h"

namespace testsupport {

class CrashFileSystem : public db::FileSystem {
  public:
    // Thrown by the failing event and by every later call. It is not a db::DbError, so
    // code that handles I/O errors lets it through as it would a real power loss.
    class PowerFailure : public std::runtime_error {
      public:
        PowerFailure() : std::runtime_error("simulated power failure") {}
    };

    enum class Outcome {
        AllLost,  // only what was made durable survives
        AllKept,  // everything written survives (the process died, the system went on)
        Torn,     // from the seed: a prefix of the folder changes survives, and each write
                  // is dropped, kept, or torn into a random subset of its 512-byte sectors
    };

    CrashFileSystem();            // makes itself db::FileSystem::current()
    ~CrashFileSystem() override;  // puts the one current before it back
    CrashFileSystem(const CrashFileSystem&) = delete;
    CrashFileSystem& operator=(const CrashFileSystem&) = delete;

    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override;
    std::unique_ptr<db::File> create(const std::filesystem::path& path) override;
    void replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void remove(const std::filesystem::path& path) override;
    void syncFolder(const std::filesystem::path& folder) override;
    std::uint64_t freeSpace(const std::filesystem::path& folder) override;

    // Arms a power failure at event n (0 disarms). Event n still happens as far as the
    // disk goes (a write or folder change becomes pending; a sync does not complete), then
    // it and every later call throw PowerFailure, except File::unlock and destructors.
    void crashAt(std::uint64_t n);
    // Events so far in this run: a run without a crash tells how many points there are.
    std::uint64_t events() const;
    bool crashed() const { return crashed_; }
    // What freeSpace answers from now on; nullopt asks the system again.
    void setFreeSpace(std::optional<std::uint64_t> bytes);

    // Rewrites the touched files and names to one state they could be in after a power
    // loss now, then starts a new run: nothing tracked, events from 1, no crash armed.
    // Files opened before it throw PowerFailure from then on.
    void settle(Outcome outcome, std::uint64_t seed = 0);

  private:
    class Handle;
    struct Node;      // one file's identity: durable image and pending writes
    struct FolderOp;  // a create, rename or remove not yet durable
    using Names = std::map<std::filesystem::path, std::shared_ptr<Node>>;

    std::shared_ptr<Node> touch(const std::filesystem::path& key);
    void checkAlive(std::uint64_t run) const;
    bool countEvent();
    [[noreturn]] void powerFails();
    void recordFolderOp(FolderOp op);
    void written(Node& node, std::uint64_t offset, db::BytesView data);
    void synced(Node& node);

    mutable std::mutex mutex_;
    Names durableNames_;  // what each touched path names on the disk (nullptr: nothing)
    Names names_;         // what it names now
    std::vector<FolderOp> pendingOps_;
    std::uint64_t events_ = 0;
    std::uint64_t crashAt_ = 0;
    std::optional<std::uint64_t> freeSpace_;
    std::atomic<bool> crashed_{false};
    std::atomic<std::uint64_t> run_{0};
    // Last, so that it is made current once the rest is built and let go first.
    ScopedFileSystem installed_{*this};
};

}  // namespace testsupport
