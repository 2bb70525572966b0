#pragma once
// One tag of a production index (.MDX): what its header page says about the key.

#include <cstdint>
#include <string>

namespace db {

struct MdxTag {
    std::string name;           // as in the tag table, without trailing NULs
    std::string keyExpression;  // e.g. "AUTHOR" or "UPPER(TITLE)"
    std::string forExpression;  // empty when the tag has no FOR condition
    char keyType = 'C';         // 'C', 'N' (BCD keys) or 'D' (day number as a double)
    std::uint16_t keyLength = 0;
    std::uint16_t itemLength = 0;  // bytes per node entry: 4-byte pointer + key, padded
    std::uint16_t maxKeys = 0;     // keys a node page may hold
    bool unique = false;
    bool descending = false;
    std::uint32_t headerPage = 0;  // page of the tag header (pages are 512 bytes)
    std::uint32_t rootPage = 0;    // page of the root node
};

}  // namespace db
