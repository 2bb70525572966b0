#pragma once
// One record ready to be appended to a table: its bytes as they will be written, memo
// pointers still blank, and the memo content each memo column will point at.

#include <cstddef>
#include <utility>
#include <vector>

#include "Bytes.h"

namespace db {

struct EncodedRecord {
    BytesView record;  // the table's record length, delete flag ' ' first; in an arena
    std::vector<std::pair<std::size_t, Bytes>> memos;  // column index, non-empty content
};

}  // namespace db
