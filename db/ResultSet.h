#pragma once
// The rows a SELECT found: for each matching live record its number and raw bytes,
// in table order, with the table kept open to decode them (memo content is read when
// a value is decoded). Memory grows with the selection, not with the table.

#include <cstdint>
#include <memory>
#include <vector>

#include "Bytes.h"
#include "DbfTable.h"

namespace db {

struct ResultRow {
    std::uint32_t recno = 0;
    Bytes record;  // the record's bytes as read, delete flag included
};

struct ResultSet {
    std::shared_ptr<DbfTable> table;
    std::vector<ResultRow> rows;
};

}  // namespace db
