#pragma once
// Makes two runs that write one table at once really overlap, and tells afterwards whether
// one of them met the other's lock and waited: without it, two runs may as well have gone
// one after the other, and a test of them proves nothing about locking.
//
// The first write to a file named heldFile (through any handle opened while the object
// lives, on any thread) is held, inside whatever locks the writer took for it, until some
// locker has begun to wait for a busy lock (ScopedLockWaitObserver), or until a run has
// said it ended (one that never met the held one's locks). The signals are files in a
// folder, so that two child processes (ChildProcess), each with an object of its own,
// work together just as two threads of one process with one object:
//
//     testsupport::RunOverlap overlap(folder, "T.DBF");  // before the tables are opened
//     ...the run...
//     overlap.runEnded();                               // also when the run failed
//     ...
//     EXPECT_TRUE(testsupport::RunOverlap::aRunWaited(folder));
//
// While it lives it is db::FileSystem::current(); every call goes on to the file system
// current before it.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

#include "File.h"
#include "ScopedFileSystem.h"
#include "ScopedLockWaitObserver.h"

namespace testsupport {

class RunOverlap : public db::FileSystem {
  public:
    RunOverlap(std::filesystem::path signalFolder, std::string heldFile);
    RunOverlap(const RunOverlap&) = delete;
    RunOverlap& operator=(const RunOverlap&) = delete;

    // Says that a run has ended, so that a run held for it to come goes on.
    void runEnded();
    // Whether, with a RunOverlap over signalFolder, a locker began to wait for a busy lock.
    static bool aRunWaited(const std::filesystem::path& signalFolder);

    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override;
    std::unique_ptr<db::File> create(const std::filesystem::path& path) override;
    void replace(const std::filesystem::path& from, const std::filesystem::path& to) override;
    void remove(const std::filesystem::path& path) override;
    void syncFolder(const std::filesystem::path& folder) override;
    std::uint64_t freeSpace(const std::filesystem::path& folder) override;

  private:
    class Held;

    std::unique_ptr<db::File> watched(std::unique_ptr<db::File> file);
    // On the first write to heldFile: returns once a locker waited or a run ended.
    void holdFirstWrite();

    std::filesystem::path signals_;
    std::string heldFile_;
    db::FileSystem& next_;
    std::atomic<bool> held_{false};
    ScopedLockWaitObserver observer_;
    // Last, so that it is made current once the rest is built and let go first.
    ScopedFileSystem installed_{*this};
};

}  // namespace testsupport
