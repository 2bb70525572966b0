#pragma once
// The invalid-value errors of the field classes, worded once. Each names the field
// (the dataset adds its table) and what was refused.

#include <cstdint>
#include <string>

#include "DbError.h"
#include "TFieldType.h"
#include "Value.h"

namespace db {

class FieldError {
  public:
    // A value of a kind the field does not take: names both kinds.
    static DbError wrongKind(const std::string& field, TFieldType type, const Value& value);
    // A text that does not read as the field's kind: names the text and the kind.
    static DbError badText(const std::string& field, TFieldType type, const Value& value);
    // A number outside the field's range.
    static DbError outOfRange(const std::string& field, const std::string& number, std::int64_t min,
                              std::int64_t max);
    // A number that is not whole, for an integer field.
    static DbError notWhole(const std::string& field, TFieldType type, const std::string& number);
    // A text longer than the field's declared size in bytes.
    static DbError tooLong(const std::string& field, std::size_t length, int size);
};

}  // namespace db
