#pragma once
// An exact decimal number, as dBASE keeps the value of an N column: the digits of its
// text, never a binary double, so 0.1 stays 0.1 through sums and into an index key.

#include <cstddef>
#include <optional>
#include <string>

#include "Bytes.h"

namespace db {

class DecimalNumber {
  public:
    DecimalNumber() = default;  // zero

    // The number text holds: the grammar of NumberSyntax (sign, digits, point, exponent),
    // no blanks. nullopt for any other text, and for an exponent beyond +-100.
    static std::optional<DecimalNumber> parse(BytesView text);
    // A whole number.
    static DecimalNumber ofInteger(long long value);

    bool isZero() const { return digits_.empty(); }
    bool isNegative() const { return negative_ && !digits_.empty(); }
    // Whether the value has no fraction.
    bool isInteger() const;
    // The value when it is a whole number of at most 18 digits; nullopt otherwise.
    std::optional<long long> toInteger() const;

    DecimalNumber operator-() const;
    friend DecimalNumber operator+(const DecimalNumber& a, const DecimalNumber& b);
    friend DecimalNumber operator-(const DecimalNumber& a, const DecimalNumber& b) {
        return a + -b;
    }
    friend DecimalNumber operator*(const DecimalNumber& a, const DecimalNumber& b);
    // a / b when the quotient ends within maxDigits significant digits (10 / 4 is 2.5);
    // nullopt when it needs more (1 / 3) or b is zero.
    static std::optional<DecimalNumber> divideExactly(const DecimalNumber& a,
                                                      const DecimalNumber& b,
                                                      std::size_t maxDigits);
    // Negative, zero or positive as a is less than, equal to or greater than b.
    static int compare(const DecimalNumber& a, const DecimalNumber& b);

    // The value rounded to decimals places, a half away from zero (5 rounds up in
    // magnitude: 2.345 to 2.35, -2.345 to -2.35).
    DecimalNumber rounded(int decimals) const;
    // The value rounded to decimals places, as text: "-" for a negative value, the whole
    // digits ("0" when none), then "." and exactly decimals digits when decimals > 0.
    // A negative value that rounds to zero gives "-0..." (the caller decides).
    std::string fixedText(int decimals) const;

    // The significant digits, without leading or trailing zeros ("" for zero), and the
    // count of digits before the decimal point: value = 0.d1d2d3... x 10^pointPosition
    // (10 is "1" and 2; 0.05 is "5" and -1).
    std::string significantDigits() const;
    int pointPosition() const;

  private:
    bool negative_ = false;
    std::string digits_;  // magnitude, '0'-'9', no leading zeros; "" is zero
    int scale_ = 0;       // value = digits_ x 10^-scale_, scale_ >= 0

    void normalize();
    DecimalNumber withScale(int scale) const;  // scale >= scale_: zeros appended
};

}  // namespace db
