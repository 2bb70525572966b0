/*
 * Answers reads by filling the caller's buffer from the underlying file and then copying the
 * replacement ranges over it. The size is worked out first and bounds each read, so a range past
 * the file's end is readable too. The ranges do not change after construction, so reads share no
 * state that they modify. Locks pass to the underlying file.
 */
#include "OverlayFile.h"

#include <algorithm>
#include <cstring>

#include "DbError.h"
#include "PathText.h"

namespace db {

OverlayFile::OverlayFile(File& file, std::map<std::uint64_t, Bytes> ranges)
    : file_(file), ranges_(std::move(ranges)) {}

Bytes OverlayFile::readAt(std::uint64_t offset, std::size_t n) {
    Bytes out(n, '\0');
    out.resize(readInto(offset, out.data(), n));
    return out;
}

std::size_t OverlayFile::readInto(std::uint64_t offset, char* data, std::size_t n) {
    const std::uint64_t end = std::min<std::uint64_t>(offset + n, size());
    if (offset >= end) return 0;
    const auto length = static_cast<std::size_t>(end - offset);
    const std::size_t got = file_.readInto(offset, data, length);
    // Bytes past the file's end that a range does not cover read as zeros.
    std::memset(data + got, 0, length - got);
    // The ranges that may reach into [offset, end): the last one starting at or before
    // offset, and every one starting inside.
    auto range = ranges_.upper_bound(offset);
    if (range != ranges_.begin()) --range;
    for (; range != ranges_.end() && range->first < end; ++range) {
        const std::uint64_t from = std::max(offset, range->first);
        const std::uint64_t to = std::min<std::uint64_t>(end, range->first + range->second.size());
        // The range stepped back to may end before offset: 3 bytes at 2 end at 5, which leaves
        // nothing for a read at 6.
        if (from >= to) continue;
        std::memcpy(data + (from - offset), range->second.data() + (from - range->first),
                    static_cast<std::size_t>(to - from));
    }
    return length;
}

void OverlayFile::writeAt(std::uint64_t, BytesView) {
    throw DbError("ファイル " + pathText(path()) + " は読み取りのためだけに開かれています");
}

std::uint64_t OverlayFile::size() {
    std::uint64_t size = file_.size();
    if (!ranges_.empty()) {
        // As ranges do not overlap, the last by offset also reaches furthest.
        const auto& last = *ranges_.rbegin();
        size = std::max<std::uint64_t>(size, last.first + last.second.size());
    }
    return size;
}

void OverlayFile::sync() {}

bool OverlayFile::tryLock(std::uint64_t offset, std::uint64_t length) {
    return file_.tryLock(offset, length);
}

void OverlayFile::unlock(std::uint64_t offset, std::uint64_t length) {
    file_.unlock(offset, length);
}

const std::filesystem::path& OverlayFile::path() const { return file_.path(); }

}  // namespace db
