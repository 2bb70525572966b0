#pragma once
// What an index says of one of its keys, whatever the index's file format: the key and
// FOR expressions and the form of the key bytes. The key and order rules (TagKey,
// KeyOrder) take this, so another index format describes its keys with it too.

#include <cstdint>
#include <string>

namespace db {

struct KeyDescription {
    std::string name;             // the tag's name, for messages (an MDX tag: 1 to 10 bytes)
    std::string keyExpression;    // e.g. "AUTHOR" or "UPPER(TITLE)"
    std::string forExpression;    // empty when the key has no FOR condition
    char keyType = 'C';           // 'C', 'N' (12-byte BCD keys) or 'D' (8-byte day numbers)
    std::uint16_t keyLength = 0;  // bytes of a key: C 1 to 240, N 12, D 8
    bool unique = false;
    bool descending = false;
};

}  // namespace db
