// floor: the least work any correct batch must do on a register — read MASTER.DBF
// once, sequentially, and look every live record's MS_BOOKID up in a hash set of the
// list — with no copying and no writing. The batch is measured against it.
//
//   floor MASTER.DBF LISTFILE      prints the number of matching live records

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace {

// Cuts blanks and NULs from the end only; leading ones stay. The result points into the caller's
// bytes, and an all-blank value becomes empty. List lines and record fields both pass through
// here, so padding can't prevent a match.
std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: floor MASTER.DBF LISTFILE\n");
        return 2;
    }
    std::ifstream listIn(argv[2], std::ios::binary);
    std::stringstream listText;
    listText << listIn.rdbuf();
    // A set, so an ID listed twice still counts a record once.
    std::unordered_set<std::string> ids;
    {
        std::string line;
        std::istringstream lines(listText.str());
        while (std::getline(lines, line)) {
            // The CR must go first, because trimBlanks stops at it: "B1 \r" becomes "B1 " here and
            // "B1" below.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const auto id = trimBlanks(line);
            if (!id.empty()) ids.emplace(id);
        }
    }

    const int fd = ::open(argv[1], O_RDONLY);
    if (fd < 0) {
        std::perror(argv[1]);
        return 1;
    }
    unsigned char head[32];
    if (::pread(fd, head, 32, 0) != 32) return 1;
    // Little-endian: bytes 40 42 0F 00 give 1,000,000. The top byte is widened to unsigned before
    // its shift, so it can't run into the sign bit of an int.
    const std::uint32_t count =
        head[4] | head[5] << 8 | head[6] << 16 | std::uint32_t(head[7]) << 24;
    const std::size_t headerLength = head[8] | head[9] << 8;
    const std::size_t recordLength = head[10] | head[11] << 8;
    std::vector<char> header(headerLength);
    if (::pread(fd, header.data(), headerLength, 0) != static_cast<ssize_t>(headerLength)) return 1;
    // Field offsets start at 1 because byte 0 of a record holds the deletion mark. If fields 9 and
    // 6 bytes wide come before MS_BOOKID, its offset is 1 + 9 + 6 = 16.
    std::size_t offset = 1, width = 0;
    for (std::size_t at = 32; at + 32 <= headerLength && header[at] != '\x0D'; at += 32) {
        // The limit of 11 takes in the terminating NUL, so a longer name that merely begins with
        // MS_BOOKID doesn't match.
        if (std::strncmp(&header[at], "MS_BOOKID", 11) == 0) {
            width = static_cast<unsigned char>(header[at + 16]);
            break;
        }
        offset += static_cast<unsigned char>(header[at + 16]);
    }

    // Whole records only, so none straddles two reads: with 300-byte records, a block holds 3495
    // of them, 1,048,500 bytes.
    const std::size_t perBlock = std::max<std::size_t>(1, (1u << 20) / recordLength);
    std::vector<char> block(perBlock * recordLength);
    std::uint64_t matched = 0;
    std::string key;
    for (std::uint32_t done = 0; done < count;) {
        const std::size_t n = std::min<std::size_t>(perBlock, count - done);
        const ssize_t got =
            ::pread(fd, block.data(), n * recordLength,
                    static_cast<off_t>(headerLength + std::uint64_t(done) * recordLength));
        if (got <= 0) break;
        // A short read keeps its complete records and drops a partial one at the end; the check
        // after the inner loop then stops the scan.
        const std::size_t records = static_cast<std::size_t>(got) / recordLength;
        for (std::size_t i = 0; i < records; ++i) {
            const char* r = &block[i * recordLength];
            if (r[0] == '*') continue;
            const auto id = trimBlanks(std::string_view(r + offset, width));
            if (id.empty()) continue;
            // Reusing one string keeps its buffer, so most lookups need no allocation.
            key.assign(id);
            matched += ids.count(key);
        }
        done += static_cast<std::uint32_t>(records);
        if (records < n) break;
    }
    ::close(fd);
    std::printf("%llu\n", static_cast<unsigned long long>(matched));
    return 0;
}
