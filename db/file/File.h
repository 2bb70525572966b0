#pragma once
// The platform seam for table and memo files: positioned reads and writes, size,
// flush, and byte-range locks (fcntl open-file-description locks on Linux,
// LockFileEx on Windows). Tests replace the FileSystem to make I/O fail.

#include <cstdint>
#include <filesystem>
#include <memory>

#include "Bytes.h"

namespace db {

// readAt and readInto may be called from two threads at once (a table scan reads with
// worker threads), and startWriteback from a helper thread while the owner writes; the
// other calls come from one thread at a time.
class File {
  public:
    virtual ~File() = default;
    // Reads up to n bytes at offset; returns fewer only at end of file. Throws DbError on an I/O
    // error.
    virtual Bytes readAt(std::uint64_t offset, std::size_t n) = 0;
    // Reads up to n bytes at offset into data, which has room for n, and returns how many
    // were read: fewer only at end of file. Throws DbError on an I/O error. Lets a caller
    // reuse one buffer; by default it reads through readAt and copies.
    virtual std::size_t readInto(std::uint64_t offset, char* data, std::size_t n);
    // Writes all of data at offset. Throws DbError when the write fails or stops short.
    virtual void writeAt(std::uint64_t offset, BytesView data) = 0;
    // Current size in bytes, asked of the system each time (never cached).
    virtual std::uint64_t size() = 0;
    // Makes every write made so far through this file durable: the data (and the size)
    // reach stable storage before it returns (fdatasync; FlushFileBuffers on Windows).
    // Throws DbError naming the file when the system reports a failure.
    virtual void sync() = 0;
    // Sends [offset, offset+length) to the disk, so that a later sync() has less left to
    // wait for; it may wait for those writes (it is called from a helper thread). Only a
    // hint: by default it does nothing; a failure it meets is reported by the next sync().
    virtual void startWriteback(std::uint64_t offset, std::uint64_t length);
    // Takes an exclusive lock on [offset, offset+length). Returns false at once when
    // another holder has it. Locks far beyond the end of file are allowed.
    virtual bool tryLock(std::uint64_t offset, std::uint64_t length) = 0;
    // Releases a lock taken by tryLock with the same range.
    virtual void unlock(std::uint64_t offset, std::uint64_t length) = 0;
    // The path the file was opened with, for messages.
    virtual const std::filesystem::path& path() const = 0;
};

class FileSystem {
  public:
    // Read and ReadWrite share the file with other readers and writers (the host keeps its
    // tables open for writing). ReadDenyWrite reads a file of the operator's own that must
    // be whole: on Windows it is refused while another program has the file open for
    // writing, and no other program may open it for writing while it is open. POSIX systems
    // have no share modes: there it is Read.
    enum class Mode { Read, ReadWrite, ReadDenyWrite };
    virtual ~FileSystem() = default;
    // Opens an existing file in mode. Throws DbError naming the path.
    virtual std::unique_ptr<File> open(const std::filesystem::path& path, Mode mode) = 0;

    // The calls below serve small files of the engine's own (never the host's tables). By
    // default they go to the operating system (system()); test file systems override the
    // ones they watch or break.

    // Creates path for reading and writing, empty (an existing file is emptied). Throws
    // DbError naming the path.
    virtual std::unique_ptr<File> create(const std::filesystem::path& path);
    // Renames from to to in one step, replacing an existing to. Throws DbError naming both.
    virtual void replace(const std::filesystem::path& from, const std::filesystem::path& to);
    // Removes path; nothing when it is missing. Throws DbError naming it when it stays.
    virtual void remove(const std::filesystem::path& path);
    // Makes the folder's entries durable: files created, renamed or removed in it survive
    // a power loss once this returns. Throws DbError naming the folder.
    virtual void syncFolder(const std::filesystem::path& folder);
    // Bytes this user may still write on the volume that holds folder. Throws DbError
    // naming the folder.
    virtual std::uint64_t freeSpace(const std::filesystem::path& folder);

    // The operating system's file system.
    static FileSystem& system();

    // The file system used by every table; the real one unless a test installed another.
    static FileSystem& current();
    // Installs fs (not owned) as current(); nullptr restores the real one. For tests.
    static void install(FileSystem* fs);
};

}  // namespace db
