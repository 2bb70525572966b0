#pragma once
// An exclusive byte-range lock on a File, held for the lifetime of the object. The lock
// is retried with short sleeps while another holder has it, up to a timeout; then the
// constructor throws DbError with the caller's message.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "File.h"

namespace db {

class ByteRangeLock {
  public:
    // Lock offsets of the BDE-compatible dBASE locking scheme.
    static constexpr std::uint64_t kHeaderLock = 0xEFFFFFFEull;  // header (and memo file) byte
    static constexpr std::uint64_t kAppendLock = 0xEFFFFFFFull;  // append byte
    // The lock byte of record recno (1-based).
    static constexpr std::uint64_t recordLock(std::uint32_t recno) { return kHeaderLock - recno; }

    // Takes [offset, offset+length) on file, waiting up to timeout(). Throws DbError(busyMessage)
    // when the range stays held by another, or the DbError of the file when locking fails.
    ByteRangeLock(File& file, std::uint64_t offset, std::uint64_t length,
                  const std::string& busyMessage);
    // Tries once; held() tells whether the lock was taken.
    ByteRangeLock(File& file, std::uint64_t offset, std::uint64_t length);
    ~ByteRangeLock();
    ByteRangeLock(const ByteRangeLock&) = delete;
    ByteRangeLock& operator=(const ByteRangeLock&) = delete;

    bool held() const { return held_; }
    // Releases the lock now (no-op when not held). Throws DbError when unlocking fails.
    void release();

    // Calls attempt until it returns true, pausing between tries, for up to timeout().
    // Returns whether an attempt succeeded. The one wait loop for every busy lock: a
    // caller that needs several locks takes them inside attempt and lets them all go
    // when one is busy, so no two lockers ever wait on each other.
    static bool retry(const std::function<bool()>& attempt);

    // How long constructors wait for a busy lock (default 10 s). For tests.
    static std::chrono::milliseconds timeout();
    static void setTimeout(std::chrono::milliseconds t);
    // A short pause between two attempts at a busy lock.
    static void pause(int attempt);

    // Called by retry on the waiting thread when a wait begins: its first attempt failed,
    // the attempt's own locks are let go, and the first pause has not yet begun. For
    // tests that must act while a locker waits, instead of sleeping and hoping it does.
    // Empty (the default) calls nothing; may be set from any thread.
    static void setWaitObserver(std::function<void()> observer);

  private:
    File& file_;
    std::uint64_t offset_;
    std::uint64_t length_;
    bool held_ = false;
};

}  // namespace db
