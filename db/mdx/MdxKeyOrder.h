#pragma once
// The order of keys in a production index (.MDX) tag, as its B-tree keeps them.
//
// C keys compare byte by byte, unsigned (the binary collation of the DB932JP0 driver
// the host's Japanese tables use); N keys by the number their 12-byte BCD form holds;
// D keys by the day number their double holds. A descending tag keeps the reverse
// order. Entries with equal keys follow each other by record number, ascending.

#include <cstdint>

#include "Bytes.h"
#include "MdxTag.h"

namespace db {

class MdxKeyOrder {
  public:
    // Negative, zero or positive as key a comes before, together with, or after key b in
    // tag's tree. Both keys are tag.keyLength bytes as stored. An N key whose BCD form is
    // malformed (a nibble above 9) throws DbError.
    static int compare(const MdxTag& tag, BytesView a, BytesView b);

    // compare(), then the record numbers: the order of whole entries in a leaf.
    static int compareEntries(const MdxTag& tag, BytesView a, std::uint32_t recordA, BytesView b,
                              std::uint32_t recordB);
};

}  // namespace db
