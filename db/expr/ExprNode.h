#pragma once
// One compiled piece of a dBASE expression: its result type, the width dBASE gives a
// character result, and the function that computes it from a record (its bytes and
// number).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Bytes.h"
#include "DecimalNumber.h"
#include "TableInfo.h"

namespace db {

// A value of an expression. Which member holds it follows from the node's type.
struct ExprValue {
    Bytes text;                       // 'C': code-page bytes
    DecimalNumber number;             // 'N'
    std::optional<std::int64_t> day;  // 'D': Julian day number; nullopt for a blank date
    bool logical = false;             // 'L'
};

// What the parser and the functions need to know of the table.
struct ExprContext {
    const TableInfo& table;
    // cp932: text is walked character by character, a lead byte and its trail byte
    // together.
    bool cp932 = false;
    // Another double-byte code page (cp936, cp949, cp950), whose characters the string
    // functions do not walk: they are refused there.
    bool otherDoubleByte = false;
    // Strings order by their bytes (the DB932JP0 driver's binary collation); otherwise
    // the table's collation is unknown here and string ordering is refused.
    bool binaryCollation = false;
};

// The record an expression is evaluated on: its bytes, delete flag first, and its number
// in the table (1 for the first record; what RECNO() gives).
struct ExprRecord {
    BytesView bytes;
    std::uint32_t number = 0;
};

struct ExprNode {
    char type = 'C';        // 'C' character, 'N' numeric, 'D' date, 'L' logical
    std::size_t width = 0;  // 'C': the width dBASE fixes for the result, in bytes
    bool usesDeleted = false;
    // 'N': computed from an F field, whose values dBASE holds as binary floating point,
    // not as the decimals of an N field.
    bool fromFloat = false;
    std::optional<std::size_t> field;  // the field's index when the node is one field
    std::optional<ExprValue> literal;  // the value when the node is a literal
    std::function<ExprValue(const ExprRecord& record)> eval;  // throws DbError (the reason)
};

// "文字", "数値", "日付", "論理" for messages.
inline std::string exprTypeName(char type) {
    switch (type) {
        case 'C':
            return "文字";
        case 'N':
            return "数値";
        case 'D':
            return "日付";
        default:
            return "論理";
    }
}

}  // namespace db
