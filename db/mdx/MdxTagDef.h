#pragma once
// One tag of a production index to be created (MdxIndex::create).

#include <cstdint>
#include <string>

namespace db {

struct MdxTagDef {
    std::string name;             // 1 to 10 bytes, unique in the file
    std::string keyExpression;    // 1 to 220 bytes, e.g. "AUTHOR" or "UPPER(TITLE)"
    std::string forExpression;    // empty for none; up to 261 bytes
    char keyType = 'C';           // 'C', 'N' (12-byte BCD keys) or 'D' (8-byte day numbers)
    std::uint16_t keyLength = 0;  // C: 1 to 240; N: 12; D: 8
    bool unique = false;
    bool descending = false;
};

}  // namespace db
