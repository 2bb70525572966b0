#pragma once
// How the IN list of a statement matches a character column: the one rule of the scan
// (SqlExecutor) and of the search through the index (IndexedSelect).
//
// A record matches when its column's bytes, trailing blanks and NULs removed, equal a
// literal's bytes, trailing blanks removed, byte for byte (case-sensitive). A blank
// column is null and matches no literal, so a blank literal matches nothing; nor does a
// literal longer than the column, or one ending in a NUL (a column's value never does).

#include <cstddef>
#include <optional>
#include <vector>

#include "Bytes.h"

namespace db {

class InListMatch {
  public:
    // What literal is compared as for a column of width bytes: its bytes without trailing
    // blanks; nullopt when it can match no value of such a column. The view points into
    // literal.
    static std::optional<BytesView> literalKey(BytesView literal, std::size_t width);
    // literalKey() of each of literals that can match, once each, in byte order. The views
    // point into literals.
    static std::vector<BytesView> literalKeys(const std::vector<Bytes>& literals,
                                              std::size_t width);
    // What a column's bytes (field: the column's width of a record) are compared as: without
    // trailing blanks and NULs; empty for a blank column, which matches nothing. The view
    // points into field.
    static BytesView columnValue(BytesView field);
};

}  // namespace db
