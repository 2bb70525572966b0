#pragma once
// The rows a SELECT found: for each matching live record its number and raw bytes,
// in table order, with the table kept open to decode them (memo content is read when
// a value is decoded). Memory grows with the selection, not with the table.

#include <cstdint>
#include <memory>
#include <vector>

#include "ByteArena.h"
#include "Bytes.h"
#include "DbfTable.h"

namespace db {

struct ResultRow {
    std::uint32_t recno = 0;
    BytesView record;  // the record's bytes as read, delete flag included (in *bytes)
};

struct ResultSet {
    std::shared_ptr<DbfTable> table;
    std::vector<ResultRow> rows;
    std::shared_ptr<ByteArena> bytes = std::make_shared<ByteArena>();  // the rows' records
};

}  // namespace db
