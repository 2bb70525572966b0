// move_floor: the least work any batch must do to move the listed books, as a lower
// bound for the batch (bench/run-batch.sh times both). It reads MASTER.DBF once,
// sequentially, looks every live record's MS_BOOKID up in a hash set of the list, builds
// the JOSEKI.DBF copy of each match by copying its columns by byte offset (memo values
// copied from MASTER.DBT into JOSEKI.DBT), appends the memo values and the records in
// writes of up to 8 MiB each (one write each for lists of a few thousand books; bounded
// memory for a list of every book), makes them durable, then marks the matched master
// records deleted, one byte each, and makes that durable.
//
//   move_floor [--no-sync] REGISTER_DIR LISTFILE     prints the number moved
//
// No locks, no checks (of values, headers, memo files or anything else): this is a
// measuring stick, not a tool. --no-sync leaves out the fdatasync calls.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

std::uint32_t le32(const unsigned char* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
void putLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void readAt(int fd, void* to, std::size_t n, std::uint64_t at) {
    if (::pread(fd, to, n, static_cast<off_t>(at)) != static_cast<ssize_t>(n)) {
        std::perror("read");
        std::exit(1);
    }
}

void writeAt(int fd, const void* from, std::size_t n, std::uint64_t at) {
    const char* p = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t done = ::pwrite(fd, p, n, static_cast<off_t>(at));
        if (done <= 0) {
            std::perror("write");
            std::exit(1);
        }
        p += done, n -= static_cast<std::size_t>(done), at += static_cast<std::uint64_t>(done);
    }
}

int openFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return fd;
}

// Bytes appended to a file from an offset on, written whenever 8 MiB are held.
struct Appender {
    static constexpr std::size_t kChunk = std::size_t{8} << 20;
    int fd;
    std::uint64_t at;            // where the held bytes go
    std::uint64_t appended = 0;  // bytes appended so far, held or written
    std::string held;

    Appender(int file, std::uint64_t from) : fd(file), at(from) { held.reserve(kChunk); }
    // Makes room for n more bytes (filled with fill) and returns where they start.
    char* grow(std::size_t n, char fill) {
        if (held.size() + n > kChunk) flush();
        held.resize(held.size() + n, fill);
        appended += n;
        return &held[held.size() - n];
    }
    void flush() {
        writeAt(fd, held.data(), held.size(), at);
        at += held.size();
        held.clear();
    }
};

struct Field {
    std::string name;
    char type;
    std::size_t offset, width;
};

// A table's header: record count, lengths and its fields (levels III to 5 layout).
struct Table {
    int fd;
    std::uint32_t count;
    std::size_t headerLength, recordLength;
    std::vector<Field> fields;

    Table(const std::string& path, int flags) : fd(openFile(path, flags)) {
        unsigned char head[32];
        readAt(fd, head, 32, 0);
        count = le32(head + 4);
        headerLength = head[8] | head[9] << 8;
        recordLength = head[10] | head[11] << 8;
        std::vector<char> h(headerLength);
        readAt(fd, h.data(), headerLength, 0);
        std::size_t offset = 1;
        for (std::size_t at = 32; at + 32 <= headerLength && h[at] != '\x0D'; at += 32) {
            const std::size_t width = static_cast<unsigned char>(h[at + 16]);
            fields.push_back({std::string(&h[at], strnlen(&h[at], 11)), h[at + 11], offset, width});
            offset += width;
        }
    }
    const Field* find(std::string_view name) const {
        for (const Field& f : fields)
            if (f.name == name) return &f;
        return nullptr;
    }
};

}  // namespace

int main(int argc, char** argv) {
    const bool sync = !(argc == 4 && std::strcmp(argv[1], "--no-sync") == 0);
    if (argc != (sync ? 3 : 4)) {
        std::fprintf(stderr, "usage: move_floor [--no-sync] REGISTER_DIR LISTFILE\n");
        return 2;
    }
    const std::string dir = std::string(argv[argc - 2]) + "/";

    std::unordered_set<std::string> ids;
    {
        std::ifstream in(argv[argc - 1], std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string all = text.str();
        std::replace(all.begin(), all.end(), '\r', '\n');  // CR LF and CR end lines too
        std::istringstream lines(all);
        for (std::string line; std::getline(lines, line);)
            if (const auto id = trimBlanks(line); !id.empty()) ids.emplace(id);
    }

    Table master(dir + "MASTER.DBF", O_RDWR);
    Table joseki(dir + "JOSEKI.DBF", O_RDWR);
    const int masterMemo = openFile(dir + "MASTER.DBT", O_RDONLY);
    const int josekiMemo = openFile(dir + "JOSEKI.DBT", O_RDWR);
    unsigned char memoHead[24];
    readAt(masterMemo, memoHead, 24, 0);
    auto blockSize = [](const unsigned char* h) {  // 0 or less than 32 means 512
        const std::size_t size = h[20] | h[21] << 8;
        return size < 32 ? std::size_t{512} : size;
    };
    const std::size_t masterBlock = blockSize(memoHead);
    readAt(josekiMemo, memoHead, 24, 0);
    const std::uint32_t firstFree = le32(memoHead);
    const std::size_t josekiBlock = blockSize(memoHead);

    // Each JOSEKI.DBF column with the same-named master column it is copied from.
    struct Copy {
        const Field* to;
        const Field* from;
    };
    std::vector<Copy> copies;
    for (const Field& f : joseki.fields)
        if (const Field* m = master.find(f.name)) copies.push_back({&f, m});
    const Field* bookId = master.find("MS_BOOKID");
    const Field* jskDate = joseki.find("MS_JSKDATE");
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    localtime_r(&now, &today);
    char ymd[9];
    std::strftime(ymd, sizeof ymd, "%Y%m%d", &today);

    // The copies and their memo values, appended after the last record and at the next
    // free memo block.
    Appender records(joseki.fd,
                     joseki.headerLength + std::uint64_t(joseki.count) * joseki.recordLength);
    Appender memos(josekiMemo, std::uint64_t(firstFree) * josekiBlock);
    std::vector<std::uint64_t> moved;  // the matched master records (0-based)
    std::vector<char> value;
    auto copyMemo = [&](const char* pointer, std::size_t width, char* to, std::size_t toWidth) {
        const auto digits = trimBlanks(std::string_view(pointer, width));
        const std::uint64_t block = std::strtoull(std::string(digits).c_str(), nullptr, 10);
        if (block == 0) return;  // no value: the copy stays blank
        value.resize(masterBlock);
        readAt(masterMemo, value.data(), masterBlock, block * masterBlock);
        const std::size_t length = le32(reinterpret_cast<unsigned char*>(&value[4]));
        if (length <= 8) return;
        if (length > masterBlock) {
            value.resize(length);
            readAt(masterMemo, &value[masterBlock], length - masterBlock,
                   block * masterBlock + masterBlock);
        }
        const std::uint64_t start = memos.appended;
        const std::size_t blocks = (length + josekiBlock - 1) / josekiBlock;
        std::memcpy(memos.grow(blocks * josekiBlock, ' '), value.data(), length);
        const std::string at = std::to_string(firstFree + start / josekiBlock);
        std::memcpy(to + toWidth - at.size(), at.data(), at.size());
    };

    const std::size_t perBlock = std::max<std::size_t>(1, (1u << 20) / master.recordLength);
    std::vector<char> block(perBlock * master.recordLength);
    std::string key;
    for (std::uint32_t done = 0; done < master.count;) {
        const std::size_t n = std::min<std::size_t>(perBlock, master.count - done);
        readAt(master.fd, block.data(), n * master.recordLength,
               master.headerLength + std::uint64_t(done) * master.recordLength);
        for (std::size_t i = 0; i < n; ++i) {
            const char* r = &block[i * master.recordLength];
            if (r[0] == '*') continue;
            const auto id = trimBlanks(std::string_view(r + bookId->offset, bookId->width));
            if (id.empty() || !ids.count(key.assign(id))) continue;
            moved.push_back(done + i);
            char* copy = records.grow(joseki.recordLength, ' ');
            for (const Copy& c : copies) {
                if (c.to->type == 'M' || c.to->type == 'B' || c.to->type == 'G')
                    copyMemo(r + c.from->offset, c.from->width, copy + c.to->offset, c.to->width);
                else
                    std::memcpy(copy + c.to->offset, r + c.from->offset,
                                std::min(c.from->width, c.to->width));
            }
            if (jskDate) std::memcpy(copy + jskDate->offset, ymd, 8);
        }
        done += static_cast<std::uint32_t>(n);
    }

    // The rest of the memo values, then the new next free block.
    if (memos.appended > 0) {
        memos.flush();
        unsigned char next[4];
        putLe32(next, firstFree + static_cast<std::uint32_t>(memos.appended / josekiBlock));
        writeAt(josekiMemo, next, 4, 0);
    }
    // The rest of the records and the end mark after the last record, then the date and
    // the count.
    if (!moved.empty()) {
        *records.grow(1, '\x1A') = '\x1A';
        records.flush();
        unsigned char head[7] = {static_cast<unsigned char>(today.tm_year),
                                 static_cast<unsigned char>(today.tm_mon + 1),
                                 static_cast<unsigned char>(today.tm_mday)};
        putLe32(head + 3, joseki.count + static_cast<std::uint32_t>(moved.size()));
        writeAt(joseki.fd, head, 7, 1);
    }
    // The copies are on disk before the first master record is marked deleted.
    if (sync && (::fdatasync(josekiMemo) != 0 || ::fdatasync(joseki.fd) != 0)) {
        std::perror("fdatasync");
        return 1;
    }
    for (const std::uint64_t recno : moved)
        writeAt(master.fd, "*", 1, master.headerLength + recno * master.recordLength);
    if (sync && ::fdatasync(master.fd) != 0) {
        std::perror("fdatasync");
        return 1;
    }
    std::printf("%zu\n", moved.size());
    return 0;
}
