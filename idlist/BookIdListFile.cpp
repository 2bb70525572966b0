#include "BookIdListFile.h"

#include <algorithm>

namespace idlist {

namespace {

// The length of the line break at content[pos] (CR LF 2, a lone CR or LF 1), 0 for none.
std::size_t BreakLength(std::string_view content, std::size_t pos) {
    const char c = content[pos];
    if (c == '\n') return 1;
    if (c != '\r') return 0;
    return pos + 1 < content.size() && content[pos + 1] == '\n' ? 2 : 1;
}

}  // namespace

BookIdListFile::Entries BookIdListFile::Parse(std::string_view content) {
    const std::size_t zero = content.find('\0');
    if (zero != std::string_view::npos) content = content.substr(0, zero);

    // One entry per break, roughly: reserve once instead of growing a million times over.
    const auto lfs = std::count(content.begin(), content.end(), '\n');
    const auto crs = std::count(content.begin(), content.end(), '\r');
    Entries entries;
    entries.reserve(static_cast<std::size_t>(std::max(lfs, crs)) + 1);
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t breakLength = BreakLength(content, pos);
        if (breakLength == 0) {
            ++pos;
            continue;
        }
        entries.emplace_back(content.substr(start, pos - start));
        pos += breakLength;
        start = pos;
    }
    if (start < content.size()) entries.emplace_back(content.substr(start));
    return entries;
}

std::size_t BookIdListFile::LineAt(std::string_view content, std::size_t offset) {
    std::size_t line = 1;
    for (std::size_t pos = 0; pos < offset && pos < content.size();) {
        const std::size_t breakLength = BreakLength(content, pos);
        if (breakLength == 0) {
            ++pos;
            continue;
        }
        pos += breakLength;
        if (pos <= offset) ++line;
    }
    return line;
}

std::string BookIdListFile::Format(const Entries& entries) {
    std::size_t size = 0;
    for (const std::string& entry : entries) size += entry.size() + 2;
    std::string content;
    content.reserve(size);
    for (const std::string& entry : entries) {
        content += entry;
        content += "\r\n";
    }
    return content;
}

}  // namespace idlist
