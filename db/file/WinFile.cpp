#include "WinFile.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string>

#include "DbError.h"
#include "OsErrorText.h"
#include "PathText.h"

namespace db {
namespace {

// Splits the offset into the two 32-bit halves the API takes: 0x100000010 gives Offset 0x10 and
// OffsetHigh 1. The handles are opened without FILE_FLAG_OVERLAPPED, so calls using this still
// wait until they finish.
OVERLAPPED overlappedAt(std::uint64_t offset) {
    OVERLAPPED ov{};
    ov.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    ov.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return ov;
}

}  // namespace

std::unique_ptr<File> PlatformFileSystem::open(const std::filesystem::path& path,
                                               FileSystem::Mode mode) {
    const DWORD access =
        mode == FileSystem::Mode::ReadWrite ? (GENERIC_READ | GENERIC_WRITE) : GENERIC_READ;
    // Without FILE_SHARE_WRITE the open fails with a sharing violation while another handle
    // may write the file, and keeps writers out while it is open.
    const DWORD share = mode == FileSystem::Mode::ReadDenyWrite
                            ? FILE_SHARE_READ
                            : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        throw DbError("ファイル " + pathText(path) +
                      " を開けません: " + OsErrorText::ofWindowsError(err));
    }
    return std::unique_ptr<File>(new WinFile(path, h));
}

std::unique_ptr<File> PlatformFileSystem::create(const std::filesystem::path& path) {
    // CREATE_ALWAYS makes the file or empties an existing one.
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD err = GetLastError();
        throw DbError("ファイル " + pathText(path) +
                      " を作成できません: " + OsErrorText::ofWindowsError(err));
    }
    return std::unique_ptr<File>(new WinFile(path, h));
}

void PlatformFileSystem::replace(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
    // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
    if (!MoveFileExW(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD err = GetLastError();
        throw DbError("ファイル " + pathText(from) + " を " + pathText(to) +
                      " に置き換えられません: " + OsErrorText::ofWindowsError(err));
    }
}

void PlatformFileSystem::remove(const std::filesystem::path& path) {
    if (!DeleteFileW(path.c_str())) {
        const DWORD err = GetLastError();
        // A missing file, or a missing folder on the way to it, leaves nothing to remove and is
        // not an error.
        if (err != ERROR_FILE_NOT_FOUND && err != ERROR_PATH_NOT_FOUND)
            throw DbError("ファイル " + pathText(path) +
                          " を削除できません: " + OsErrorText::ofWindowsError(err));
    }
}

void PlatformFileSystem::syncFolder(const std::filesystem::path&) {
    // NTFS logs its folder changes itself; renames are written through (see replace).
}

std::uint64_t PlatformFileSystem::freeSpace(const std::filesystem::path& folder) {
    ULARGE_INTEGER available{};
    // The first result is what the calling user may still use, so a disk quota lowers it; the
    // volume's totals are not asked for.
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
        const DWORD err = GetLastError();
        throw DbError("フォルダ " + pathText(folder) +
                      " の空き容量を調べられません: " + OsErrorText::ofWindowsError(err));
    }
    return available.QuadPart;
}

WinFile::~WinFile() { CloseHandle(static_cast<HANDLE>(handle_)); }

void WinFile::fail(const char* what, unsigned long err) const {
    throw DbError("ファイル " + pathText(path_) + " " + what + ": " +
                  OsErrorText::ofWindowsError(err));
}

Bytes WinFile::readAt(std::uint64_t offset, std::size_t n) {
    Bytes out(n, '\0');
    std::size_t done = 0;
    while (done < n) {
        OVERLAPPED ov = overlappedAt(offset + done);
        // ReadFile counts in 32 bits, so a request is cut to at most 1 GiB before the cast: 2.5
        // GiB takes passes of 1, 1 and 0.5. Casting 4 GiB directly would give 0.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(n - done, 1u << 30));
        DWORD got = 0;
        if (!ReadFile(static_cast<HANDLE>(handle_), out.data() + done, chunk, &got, &ov)) {
            const DWORD err = GetLastError();
            // With an OVERLAPPED, reading at or past the end can fail with this code instead of
            // giving 0 bytes. Both count as end of file, and the bytes read so far are returned.
            if (err == ERROR_HANDLE_EOF) break;
            fail("を読めません", err);
        }
        if (got == 0) break;  // end of file
        done += got;
    }
    out.resize(done);
    return out;
}

void WinFile::writeAt(std::uint64_t offset, BytesView data) {
    std::size_t done = 0;
    while (done < data.size()) {
        OVERLAPPED ov = overlappedAt(offset + done);
        // Limited as in readAt, so that the length fits the 32-bit count. Data of length 0 never
        // enters the loop and writes nothing.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 30));
        DWORD put = 0;
        if (!WriteFile(static_cast<HANDLE>(handle_), data.data() + done, chunk, &put, &ov))
            fail("に書き込めません", GetLastError());
        // Success with nothing written would repeat forever, so it is reported as a full disk.
        if (put == 0) fail("に書き込めません", ERROR_DISK_FULL);
        done += put;
    }
}

std::uint64_t WinFile::size() {
    LARGE_INTEGER sz{};
    if (!GetFileSizeEx(static_cast<HANDLE>(handle_), &sz))
        fail("の大きさを調べられません", GetLastError());
    return static_cast<std::uint64_t>(sz.QuadPart);
}

void WinFile::sync() {
    // FlushFileBuffers needs a handle with write access, so on a file opened with Mode::Read this
    // throws.
    if (!FlushFileBuffers(static_cast<HANDLE>(handle_)))
        fail("をディスクに書き出せません", GetLastError());
}

bool WinFile::tryLock(std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED ov = overlappedAt(offset);
    // LOCKFILE_FAIL_IMMEDIATELY makes the call return rather than wait for the holder. The length
    // is split into low and high halves like the offset, so ranges far beyond 4 GiB can be locked.
    if (LockFileEx(static_cast<HANDLE>(handle_),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length & 0xFFFFFFFFu), static_cast<DWORD>(length >> 32), &ov))
        return true;
    const DWORD err = GetLastError();
    // These codes are taken as the range being held, an ordinary answer for the caller; any other
    // code throws.
    if (err == ERROR_LOCK_VIOLATION || err == ERROR_IO_PENDING) return false;
    fail("をロックできません", err);
}

void WinFile::unlock(std::uint64_t offset, std::uint64_t length) {
    OVERLAPPED ov = overlappedAt(offset);
    // The range must match a locked one exactly: two neighbouring locks cannot be released in one
    // call, and a range that is not locked makes this throw.
    if (!UnlockFileEx(static_cast<HANDLE>(handle_), 0, static_cast<DWORD>(length & 0xFFFFFFFFu),
                      static_cast<DWORD>(length >> 32), &ov))
        fail("のロックを解除できません", GetLastError());
}

}  // namespace db
