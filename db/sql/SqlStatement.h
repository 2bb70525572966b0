#pragma once
// The two statements of the local SQL, parsed:
//   SELECT * FROM 'FILE' WHERE COLUMN IN (literal, ...)
//   DELETE FROM 'FILE' WHERE COLUMN IN (literal, ...)

#include <string>
#include <vector>

#include "Bytes.h"

namespace db {

struct SqlStatement {
    enum class Kind { Select, Delete };
    Kind kind = Kind::Select;
    std::string table;            // the quoted file name, unquoted ('' undone)
    std::string column;           // the column of the IN condition, as written
    std::vector<Bytes> literals;  // the IN list, in order, quotes undone, bytes as written
};

}  // namespace db
