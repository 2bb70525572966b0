#pragma once
// The order of dBASE index keys, as a tag's B-tree keeps them.
//
// C keys compare byte by byte, unsigned (the binary collation of the DB932JP0 driver
// the host's Japanese tables use); N keys by the number their 12-byte BCD form holds;
// D keys by the day number their double holds. A descending tag keeps the reverse
// order. Entries with equal keys follow each other by record number, ascending.

#include <cstdint>

#include "Bytes.h"
#include "KeyDescription.h"

namespace db {

class KeyOrder {
  public:
    // Negative, zero or positive as key a comes before, together with, or after key b in
    // the tree of a tag keyed as key describes. Both keys are key.keyLength bytes as stored. An N
    // key whose BCD form is malformed (a nibble above 9) throws DbError.
    static int compare(const KeyDescription& key, BytesView a, BytesView b);

    // compare(), then the record numbers: the order of whole entries in a leaf.
    static int compareEntries(const KeyDescription& key, BytesView a, std::uint32_t recordA,
                              BytesView b, std::uint32_t recordB);
};

}  // namespace db
