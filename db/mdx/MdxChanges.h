#pragma once
// What an insert into a production index (.MDX) will change, planned in memory before
// anything is written: the old and the new bytes of every page range it writes.

#include <cstdint>
#include <vector>

#include "Bytes.h"

namespace db {

struct MdxChanges {
    struct PageWrite {
        std::uint32_t page = 0;  // first 512-byte page of the range (offset = page x 512)
        Bytes before;            // the range as it is; empty for a block past the old end
        Bytes after;             // the range as the insert leaves it
    };
    // In ascending page order, no range overlapping another. The file header (page 0) is
    // one of them whenever anything changes.
    std::vector<PageWrite> pages;

    bool empty() const { return pages.empty(); }
};

}  // namespace db
