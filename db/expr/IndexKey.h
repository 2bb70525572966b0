#pragma once
// The bytes of a dBASE index key (as a production index, .MDX, stores them), by the
// tag's key type.

#include <cstddef>
#include <cstdint>

#include "Bytes.h"
#include "DecimalNumber.h"

namespace db {

class IndexKey {
  public:
    // C: value padded with blanks to keyLength bytes. Throws DbError when value is
    // longer (a key is never cut).
    static Bytes character(BytesView value, std::size_t keyLength);

    // N: the 12-byte BCD form. Byte 0: 0x34 + the digits before the decimal point
    // (fewer for a value below 1: 0.05 gives 0x33). Byte 1: digitCount << 2 | 1, with
    // 0x80 added for a negative value. Bytes 2-11: the significant digits, two to a
    // byte, high nibble first, zeros after them. Zero is 0x34, digitCount << 2 | 1 and
    // ten zero bytes. The digit count is the caller's (see DigitCount). Throws DbError
    // for more than 20 significant digits, a point position byte 0 cannot hold, or a
    // digit count outside 0-31.
    static Bytes number(const DecimalNumber& value, int digitCount);

    // What the digit count in byte 1 of an N key counts: programs writing MDX indexes
    // fill it differently, and one value written two ways is two different byte strings,
    // which a program ordering equal keys by their bytes puts out of record order (see
    // docs/mdx-format.md, "Numeric keys").
    enum class DigitCount {
        FieldWidth,   // the width of the keyed field, whatever the value (dBASE)
        ValueDigits,  // the value's digits without leading zeros, 0 for zero (xbase64)
        EvenDigits,   // the significant digits rounded up to an even count (TDbf)
    };
    static constexpr DigitCount kDigitCounts[] = {DigitCount::FieldWidth, DigitCount::ValueDigits,
                                                  DigitCount::EvenDigits};

    // The digit count form gives value, keyed from a field fieldWidth wide.
    static int digitCount(DigitCount form, const DecimalNumber& value, int fieldWidth);
    // Whether key, an N key as stored, holds the digit count form gives the value it holds
    // (keyed from a field fieldWidth wide). False for a key that is not 12 bytes or whose
    // digits are not BCD.
    static bool hasDigitCount(BytesView key, DigitCount form, int fieldWidth);

    // D: the Julian day number (2000-01-01 is 2451545) as an 8-byte little-endian IEEE
    // double, whatever the host's byte order.
    static Bytes date(std::int64_t julianDay);
};

}  // namespace db
