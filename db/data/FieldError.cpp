#include "FieldError.h"

#include "ValueText.h"

namespace db {

DbError FieldError::wrongKind(const std::string& field, TFieldType type, const Value& value) {
    return DbError("フィールド " + field + " (" + FieldTypeName(type) + ") に " +
                   ValueText::kindName(value) + " の値は代入できません");
}

DbError FieldError::badText(const std::string& field, TFieldType type, const Value& value) {
    return DbError("フィールド " + field + " の値 " + ValueText::describe(value) + " は " +
                   FieldTypeName(type) + " に変換できません");
}

DbError FieldError::outOfRange(const std::string& field, const std::string& number,
                               std::int64_t min, std::int64_t max) {
    return DbError("フィールド " + field + " の値 " + number + " は範囲外です (" +
                   std::to_string(min) + "〜" + std::to_string(max) + ")");
}

DbError FieldError::notWhole(const std::string& field, TFieldType type, const std::string& number) {
    return DbError("フィールド " + field + " の値 " + number + " は整数ではありません (" +
                   FieldTypeName(type) + ")");
}

DbError FieldError::tooLong(const std::string& field, std::size_t length, int size) {
    return DbError("フィールド " + field + " の値は無効です: " + std::to_string(length) +
                   " バイトあり、最大 " + std::to_string(size) + " バイトを超えています");
}

}  // namespace db
