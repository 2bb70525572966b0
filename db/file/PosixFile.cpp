#include "PosixFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "DbError.h"
#include "OsErrorText.h"

// Offsets are cast to off_t throughout; a 32-bit off_t would cut those beyond 2 GiB and reach the
// wrong bytes.
static_assert(sizeof(off_t) == 8, "64-bit file offsets are required");

namespace db {

namespace {

int openRetrying(const std::filesystem::path& path, int flags) {
    int fd;
    do {
        // The mode counts only when O_CREAT makes a new file, and the process's umask then takes
        // bits away from it.
        fd = ::open(path.c_str(), flags, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

[[noreturn]] void failOn(const std::filesystem::path& path, const char* what, int err) {
    throw DbError("ファイル " + path.string() + " " + what + ": " + OsErrorText::ofErrno(err));
}

}  // namespace

std::unique_ptr<File> PlatformFileSystem::open(const std::filesystem::path& path,
                                               FileSystem::Mode mode) {
    // ReadDenyWrite opens as Read: POSIX has no share modes, and an advisory lock would
    // not keep out a program that does not ask for it.
    const int flags = (mode == FileSystem::Mode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    const int fd = openRetrying(path, flags);
    if (fd < 0) failOn(path, "を開けません", errno);
    struct stat st {};
    // POSIX lets a folder be opened read-only, and only a later read would fail. The check reports
    // it here, and the descriptor is closed first because no PosixFile owns it yet.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        throw DbError("ファイル " + path.string() + " を開けません: フォルダです");
    }
    return std::unique_ptr<File>(new PosixFile(path, fd));
}

std::unique_ptr<File> PlatformFileSystem::create(const std::filesystem::path& path) {
    const int fd = openRetrying(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC);
    if (fd < 0) failOn(path, "を作成できません", errno);
    return std::unique_ptr<File>(new PosixFile(path, fd));
}

void PlatformFileSystem::replace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) {
        // Saved before the message is built, as the string work could change errno.
        const int err = errno;
        throw DbError("ファイル " + from.string() + " を " + to.string() +
                      " に置き換えられません: " + OsErrorText::ofErrno(err));
    }
}

void PlatformFileSystem::remove(const std::filesystem::path& path) {
    // A missing file counts as removed, so a repeated call does no harm.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) failOn(path, "を削除できません", errno);
}

void PlatformFileSystem::syncFolder(const std::filesystem::path& folder) {
    const int fd = openRetrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) failOn(folder, "(フォルダ) を開けません", errno);
    const int r = ::fsync(fd);
    // Kept before close(), which may overwrite errno.
    const int err = errno;
    ::close(fd);
    // Some file systems cannot sync a folder (EINVAL); their entries are written in order.
    if (r != 0 && err != EINVAL) failOn(folder, "(フォルダ) を書き出せません", err);
}

std::uint64_t PlatformFileSystem::freeSpace(const std::filesystem::path& folder) {
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0)
        failOn(folder, "(フォルダ) の空き容量を調べられません", errno);
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096
    // give 4,096,000 bytes. The cast comes first so that the product is computed in 64 bits.
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

PosixFile::~PosixFile() { ::close(fd_); }

void PosixFile::fail(const char* what, int err) const {
    throw DbError("ファイル " + path_.string() + " " + what + ": " + OsErrorText::ofErrno(err));
}

Bytes PosixFile::readAt(std::uint64_t offset, std::size_t n) {
    Bytes out(n, '\0');
    out.resize(readInto(offset, out.data(), n));
    return out;
}

std::size_t PosixFile::readInto(std::uint64_t offset, char* data, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        // A read may return less than asked without being at the end. If 60 of 100 bytes arrive,
        // the next pass asks for 40 at offset + 60; only a return of 0 means end of file.
        const ssize_t r = ::pread(fd_, data + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            fail("を読めません", errno);
        }
        if (r == 0) break;  // end of file
        done += static_cast<std::size_t>(r);
    }
    return done;
}

void PosixFile::writeAt(std::uint64_t offset, BytesView data) {
    std::size_t done = 0;
    while (done < data.size()) {
        const ssize_t r = ::pwrite(fd_, data.data() + done, data.size() - done,
                                   static_cast<off_t>(offset + done));
        if (r < 0) {
            if (errno == EINTR) continue;
            fail("に書き込めません", errno);
        }
        // A write that makes no progress would loop forever, so it is reported as a full disk.
        if (r == 0) fail("に書き込めません", ENOSPC);
        done += static_cast<std::size_t>(r);
    }
}

std::uint64_t PosixFile::size() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail("の大きさを調べられません", errno);
    return static_cast<std::uint64_t>(st.st_size);
}

void PosixFile::startWriteback(std::uint64_t offset, std::uint64_t length) {
#ifdef __linux__
    // Written for data integrity and waited for: the system then sends the range at its
    // full queue depth, where a write merely started is throttled as background
    // writeback. Waiting hands this call the report of a failed write, which a later
    // fdatasync would no longer see, so the failure is kept for sync() to report.
    constexpr unsigned kWriteAndWait =
        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
    if (::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length),
                          kWriteAndWait) != 0) {
        int none = 0;
        // Stores errno only while the slot holds 0, so the first failure survives later ones until
        // sync() collects it. The slot is atomic because this runs on a helper thread.
        writebackError_.compare_exchange_strong(none, errno);
    }
#else
    (void)offset;
    (void)length;
#endif
}

void PosixFile::sync() {
    // Still needed after startWriteback, which sends data pages but not the file size or the
    // disk's own cache.
    while (::fdatasync(fd_) != 0) {
        if (errno != EINTR) fail("をディスクに書き出せません", errno);
    }
    // exchange(0) empties the slot, so a stored failure is thrown once. If fdatasync itself
    // throws, the slot is left for the next sync().
    if (const int err = writebackError_.exchange(0); err != 0)
        fail("をディスクに書き出せません", err);
}

namespace {

// An open-file-description lock request of type (F_WRLCK or F_UNLCK) for a byte range.
struct flock lockRequest(short type, std::uint64_t offset, std::uint64_t length) {
    // Zeroing matters: open-file-description locks require l_pid to be 0, or the system rejects
    // the request.
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    return fl;
}

}  // namespace

bool PosixFile::tryLock(std::uint64_t offset, std::uint64_t length) {
    struct flock fl = lockRequest(F_WRLCK, offset, length);
    for (;;) {
        if (::fcntl(fd_, F_OFD_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        // Both codes mean that a conflicting lock exists, which is an ordinary answer. Others
        // throw, such as EBADF when the file was opened with Mode::Read, since a write lock needs
        // a writable descriptor.
        if (errno == EACCES || errno == EAGAIN) return false;
        fail("をロックできません", errno);
    }
}

void PosixFile::unlock(std::uint64_t offset, std::uint64_t length) {
    struct flock fl = lockRequest(F_UNLCK, offset, length);
    while (::fcntl(fd_, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) fail("のロックを解除できません", errno);
    }
}

}  // namespace db
