#include "BookIdListFile.h"

#include <algorithm>

namespace idlist {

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
        const char c = content[pos];
        if (c != '\r' && c != '\n') {
            ++pos;
            continue;
        }
        entries.emplace_back(content.substr(start, pos - start));
        // CR LF is one break; any other CR or LF is a break of its own.
        pos += (c == '\r' && pos + 1 < content.size() && content[pos + 1] == '\n') ? 2 : 1;
        start = pos;
    }
    if (start < content.size()) entries.emplace_back(content.substr(start));
    return entries;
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
