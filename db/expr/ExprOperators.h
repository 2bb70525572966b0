#pragma once
// The operators of a dBASE expression, compiled into ExprNodes:
//   +  strings joined (width: the sum), numbers added, date + number, number + date
//   -  numbers subtracted, date - number, date - date (days); for strings dBASE's
//      join that moves the left one's trailing blanks to the end of the result
//   *  /  numbers multiplied and divided, exactly: a result of more than kCertainDigits
//      significant digits (dBASE rounds it to SET PRECISION's digits, 10 to 20) and a
//      division by zero are refused when evaluated; on a value computed from an F field
//      (binary floating point in dBASE) they are refused when compiled
//   $  a string contained in another, byte for byte (trailing blanks count); in cp932
//      only where it starts and ends between characters
//   = == <> # != < > <= >=  on two strings, numbers or dates (see ExprText for strings;
//      <> # != are the negation of =); ordering of strings only with a binary collation;
//      a blank date equals a blank date and no day, and is refused in an ordering
//   .AND. .OR. .NOT. !  on logicals; unary - and + on numbers
// Anything else, and a mix of types dBASE refuses, is refused.

#include <cstddef>
#include <string>

#include "ExprNode.h"

namespace db {

class ExprOperators {
  public:
    // The significant digits a product, quotient or VAL() may have: below dBASE's least
    // SET PRECISION, so every setting gives the same value.
    static constexpr std::size_t kCertainDigits = 10;

    // a op b. Throws DbError (the reason) for an operator not listed or operand types
    // it does not take. The node throws for a blank date in arithmetic or an ordering,
    // a day count that is not whole, a date outside the years 1 to 9999, and the
    // refusals of * / and $ above.
    static ExprNode binary(const std::string& op, const ExprNode& a, const ExprNode& b,
                           const ExprContext& context);
    // n when it has at most kCertainDigits significant digits; throws DbError naming
    // what (e.g. "積") otherwise.
    static const DecimalNumber& certainDigits(const DecimalNumber& n, const std::string& what);
    // op a, op one of "-", "+", ".NOT.", "!".
    static ExprNode unary(const std::string& op, const ExprNode& a);
};

}  // namespace db
