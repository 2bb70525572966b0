#pragma once
// Parses the text of a dBASE expression (as a tag header stores it) into one ExprNode,
// by dBASE's precedence, from the lowest: .OR., .AND., .NOT. (and !), the comparisons
// and $, + and -, * and /, unary - and +, then literals, fields, function calls and
// parentheses.
// Names of fields and functions are case-insensitive.

#include "Bytes.h"
#include "ExprNode.h"

namespace db {

class ExprParser {
  public:
    // The expression text compiled for records of context.table. Throws DbError (the
    // reason, naming what was not understood) for anything outside what ExprFunctions
    // and ExprOperators take: an unknown name, operator or function, an alias
    // (alias->field), a type mismatch, text left over after the expression.
    static ExprNode parse(BytesView text, const ExprContext& context);
};

}  // namespace db
