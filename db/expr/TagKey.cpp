#include "TagKey.h"

#include "DbError.h"
#include "IndexKey.h"

namespace db {
namespace {

// Compiles text, the message prefixed with where (the index, the tag and which
// expression).
KeyExpression compileIn(const std::string& where, const std::string& text, const TableInfo& table) {
    try {
        return KeyExpression::compile(text, table);
    } catch (const DbError& e) {
        throw DbError(where + e.what());
    }
}

[[noreturn]] void refuse(const std::string& where, const std::string& text,
                         const std::string& why) {
    throw DbError(where + "式 \"" + text + "\" は扱えません: " + why);
}

}  // namespace

TagKey TagKey::compile(const KeyDescription& tag, const TableInfo& table,
                       const std::string& indexFileName) {
    const std::string prefix = "索引 " + indexFileName + " のタグ " + tag.name + " の";
    KeyExpression key = compileIn(prefix, tag.keyExpression, table);
    const std::string& text = tag.keyExpression;
    if (key.type() != tag.keyType)
        refuse(prefix, text,
               "式は" + exprTypeName(key.type()) + "型ですが、タグのキーは " +
                   std::string(1, tag.keyType) + " 型です");
    if (key.type() == 'C' && key.width() != tag.keyLength)
        refuse(prefix, text,
               "式の幅 " + std::to_string(key.width()) + " バイトがタグのキーの長さ " +
                   std::to_string(tag.keyLength) + " バイトと違います");
    int fieldWidth = 0;
    if (key.type() == 'N') {
        // Byte 1 of a BCD key holds a digit count. The keys dBASE wrote for an N(10)
        // field hold 10 for 10, 15 and 20 alike (not their significant digits), so its
        // count is the field's width; other programs count the value's digits (see
        // IndexKey::DigitCount). For fields with decimals and for computed numbers no
        // key has shown what dBASE writes.
        const auto field = key.fieldIndex();
        const FieldDef* f = field ? &table.fields.at(*field) : nullptr;
        if (f == nullptr || f->type != 'N' || f->decimals != 0)
            refuse(prefix, text,
                   "数値キーは小数のない N フィールド 1 つの式しか扱えません (それ以外に dBASE "
                   "が書く桁数が確かめられていません)");
        fieldWidth = f->length;
    }
    std::optional<KeyExpression> forCondition;
    if (!tag.forExpression.empty()) {
        forCondition = compileIn(prefix + " FOR 条件の", tag.forExpression, table);
        if (forCondition->type() != 'L')
            refuse(prefix + " FOR 条件の", tag.forExpression,
                   "条件が" + exprTypeName(forCondition->type()) + "型です (論理型のはず)");
    }
    return TagKey(tag, prefix, std::move(key), std::move(forCondition), fieldWidth);
}

std::optional<Bytes> TagKey::key(BytesView record, std::uint32_t recno) const {
    try {
        if (forCondition_ && !forCondition_->evaluate(record, recno).logical) return std::nullopt;
        const ExprValue v = key_.evaluate(record, recno);
        switch (tag_.keyType) {
            case 'C':
                return IndexKey::character(v.text, tag_.keyLength);
            case 'N':
                return IndexKey::number(v.number,
                                        IndexKey::digitCount(digitForm_, v.number, fieldWidth_));
            default:
                // Writers differ on a blank date's key (xbase64 writes the day 0.0,
                // TDbf 1.0E100, so one sorts it first and the other last) and no key
                // dBASE wrote for one has been seen: no key is made up for it.
                if (!v.day)
                    throw DbError("式 \"" + key_.text() +
                                  "\" の値が空の日付です (dBASE が空の日付に置くキーが確かめられて"
                                  "いないため、空の日付の記録のキーは作れません)");
                return IndexKey::date(*v.day);
        }
    } catch (const DbError& e) {
        throw DbError(prefix_ + e.what());
    }
}

}  // namespace db
