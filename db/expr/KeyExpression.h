#pragma once
// A dBASE expression (the key or FOR expression of an index tag) compiled for the
// records of one table, and evaluated on a record (its bytes and its number) as dBASE
// evaluates it.
//
// Values are character (the table's code-page bytes; a C field is its whole width,
// trailing blanks included), numeric (exact decimals, never binary doubles), date
// (Julian day numbers) or logical. What is taken is listed in ExprFunctions and
// ExprOperators; anything else is refused when the expression is compiled, and a value
// whose result dBASE might compute differently (see ExprText) is refused when it is
// evaluated, so a result never differs from dBASE's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Bytes.h"
#include "ExprNode.h"
#include "TableInfo.h"

namespace db {

class KeyExpression {
  public:
    // Compiles text for records of table. Throws DbError
    // "式 \"text\" は扱えません: <what was not understood>".
    static KeyExpression compile(std::string_view text, const TableInfo& table);

    const std::string& text() const { return text_; }
    // 'C', 'N', 'D' or 'L'.
    char type() const { return node_.type; }
    // For a character expression, the width dBASE fixes for its result, in bytes (a
    // field's width, the sum for +, the field's width for TRIM(field), ...); 0 otherwise.
    std::size_t width() const { return node_.type == 'C' ? node_.width : 0; }
    // Whether the expression calls DELETED().
    bool usesDeleted() const { return node_.usesDeleted; }
    // The index in the table's fields when the expression is one field and nothing else.
    std::optional<std::size_t> fieldIndex() const { return node_.field; }

    // The value on record: the whole record, delete flag first, whose number in the table
    // is recno (1 for the first record; what RECNO() gives). A character result is at
    // most width() bytes (shorter after TRIM or a SUBSTR past the end). Throws DbError
    // "式 \"text\" の値を求められません: <why>" for a record shorter than the table's
    // record length, field bytes that are not a value of the field's type, a value
    // dBASE might compute differently, or RECNO() with recno 0.
    ExprValue evaluate(BytesView record, std::uint32_t recno) const;

  private:
    KeyExpression(std::string text, ExprNode node, std::uint16_t recordLength)
        : text_(std::move(text)), node_(std::move(node)), recordLength_(recordLength) {}

    std::string text_;
    ExprNode node_;
    std::uint16_t recordLength_ = 0;
};

}  // namespace db
