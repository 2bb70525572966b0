#pragma once
// Text forms of column values, shared by the field classes: how a value is written
// when it goes into a character field, and how text is read back as a number, a
// logical or a date.

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "Value.h"

namespace db {

class ValueText {
  public:
    // The value as a character field stores it: Text and Blob bytes unchanged; an
    // integer in decimal; a double as the shortest decimal that reads back to the same
    // number, without exponent unless the plain form would be very long ("12.5", "3");
    // a logical as "True"/"False"; a date "YYYY/MM/DD"; a date-time
    // "YYYY/MM/DD HH:MM:SS". Null gives an empty text.
    static Bytes format(const Value& value);
    static Bytes formatDouble(double value);

    // A name for the kind of value, for messages ("Text", "Integer", ...).
    static const char* kindName(const Value& value);

    // The value for a message, in UTF-8: a short text quoted (cp932 decoded), a long
    // text or a blob by its length, other kinds as format() writes them.
    static std::string describe(const Value& value);

    // Parsers. Each accepts leading and trailing ASCII blanks around the text and
    // returns nullopt when the rest is not entirely of the expected form.
    // A decimal number: optional sign, digits with an optional point, optional
    // exponent. No "inf" or "nan".
    static std::optional<double> parseDouble(BytesView text);
    // A decimal integer: optional sign and digits, within the int64 range.
    static std::optional<std::int64_t> parseInteger(BytesView text);
    // T, F, Y, N, True, False in any ASCII case.
    static std::optional<bool> parseBool(BytesView text);
    // YYYYMMDD, YYYY/MM/DD or YYYY-MM-DD naming a valid date.
    static std::optional<Date> parseDate(BytesView text);
    // Whether text holds only ASCII blanks (or nothing).
    static bool isBlank(BytesView text);
};

}  // namespace db
