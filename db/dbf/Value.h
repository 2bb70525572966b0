#pragma once
// A decoded column value. Null is its own alternative: a blank field of any type
// decodes to null, never to an empty string or zero.

#include <cstdint>
#include <variant>

#include "Bytes.h"
#include "Date.h"

namespace db {

struct Text {  // C and M content, raw code-page bytes, trailing blanks of C removed
    Bytes bytes;
    bool operator==(const Text&) const = default;
};
struct Blob {  // B and G content, byte for byte
    Bytes bytes;
    bool operator==(const Blob&) const = default;
};

// Alternatives: null, text, blob, floating number (N/F with decimals, F, O),
// integer (N/F without decimals, I, +), logical, date, date-time.
using Value = std::variant<std::monostate, Text, Blob, double, std::int64_t, bool, Date, DateTime>;

inline bool isNull(const Value& v) { return std::holds_alternative<std::monostate>(v); }

}  // namespace db
