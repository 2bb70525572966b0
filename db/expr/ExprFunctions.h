#pragma once
// The fields and functions a dBASE expression may name, compiled into ExprNodes: C, N,
// F, D and L fields; UPPER, LOWER, TRIM, RTRIM, LTRIM, ALLTRIM, SUBSTR, LEFT, RIGHT,
// STR, DTOS, IIF, VAL, EMPTY, DELETED and RECNO (the record's number, 1 for the first).
// Anything else is refused; CTOD, DTOC, DATE and TIME with the reason (a setting, the
// clock).
//
// Widths of character results, as dBASE fixes them when the expression is compiled:
// UPPER, LOWER and the TRIMs keep their argument's; SUBSTR, LEFT and RIGHT take the
// literal count (at most what is left of the argument); STR its literal length (10
// without one); DTOS 8; IIF its branches' width, which must be the same.

#include <cstddef>
#include <string>
#include <vector>

#include "ExprNode.h"

namespace db {

class ExprFunctions {
  public:
    // The field at index of the table: a C field gives its whole width, trailing blanks
    // included, as dBASE does; an N or F field its number as exact decimals (blank is 0);
    // a D field its day (blank or 00000000 stays blank); an L field true for T, t, Y, y and
    // false for F, f, N, n, blank and '?'. D and L bytes are read as the table reads them
    // (FieldCodec::read). Throws DbError (the reason) for a field of another type; its node
    // throws for bytes that are not a value of the field's type.
    static ExprNode field(std::size_t index, const ExprContext& context);

    // The call name(args...); name in upper case. Throws DbError (the reason) for a
    // function not listed above, a wrong number or type of arguments, or a length or
    // position argument that is not a whole-number literal (dBASE fixes the result's
    // width from it).
    // The result uses DELETED() when an argument does, and a numeric result comes from
    // an F field when an argument does.
    static ExprNode call(const std::string& name, std::vector<ExprNode> args,
                         const ExprContext& context);

  private:
    static ExprNode build(const std::string& name, std::vector<ExprNode> args,
                          const ExprContext& context);
};

}  // namespace db
