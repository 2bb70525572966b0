#pragma once
// The operators of a dBASE expression, compiled into ExprNodes:
//   +  strings joined (width: the sum), numbers added, date + number, number + date
//   -  numbers subtracted, date - number, date - date (days); for strings dBASE's
//      join that moves the left one's trailing blanks to the end of the result
//   = == <> # != < > <= >=  on two strings, numbers or dates (see ExprText for strings;
//      <> # != are the negation of =); ordering of strings only with a binary collation
//   .AND. .OR. .NOT. !  on logicals; unary - and + on numbers
// Anything else, and a mix of types dBASE refuses, is refused.

#include <string>

#include "ExprNode.h"

namespace db {

class ExprOperators {
  public:
    // a op b. Throws DbError (the reason) for an operator not listed or operand types
    // it does not take. The node throws for a blank date in arithmetic or a comparison,
    // a day count that is not whole, and a date outside the years 1 to 9999.
    static ExprNode binary(const std::string& op, const ExprNode& a, const ExprNode& b,
                           const ExprContext& context);
    // op a, op one of "-", "+", ".NOT.", "!".
    static ExprNode unary(const std::string& op, const ExprNode& a);
};

}  // namespace db
