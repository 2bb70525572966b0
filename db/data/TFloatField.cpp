/*
 * Brings integers, doubles and numeric texts to a double before the base class checks it against
 * the column and stores it.
 */
#include "TFloatField.h"

#include <cmath>

#include "FieldError.h"
#include "ValueText.h"

namespace db {

namespace {
// Up to 2^53 = 9007199254740992 each whole number has its own double; 9007199254740993 has none.
constexpr std::int64_t kExactLimit = std::int64_t{1} << 53;  // larger integers may lose digits
}

TFloatField::TFloatField(TComponent* owner, TDataSet* dataSet, std::string fieldName)
    : TField(owner, dataSet, std::move(fieldName), TFieldType::ftFloat, 0) {}

bool TFloatField::AcceptsColumn(const FieldDef& column) const {
    return column.type == 'N' || column.type == 'F' || column.type == 'O' || column.type == 'I';
}

Value TFloatField::Convert(Value value) const {
    if (isNull(value)) return value;
    if (const auto* d = std::get_if<double>(&value)) {
        // Infinity and NaN are doubles too, but are refused here as bad values.
        if (!std::isfinite(*d)) throw FieldError::badText(FieldName(), DataType(), value);
        return *d;
    }
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        // The limits themselves pass; one step beyond is refused rather than rounded by the cast
        // below.
        if (*i > kExactLimit || *i < -kExactLimit) {
            throw FieldError::outOfRange(FieldName(), std::to_string(*i), -kExactLimit,
                                         kExactLimit);
        }
        return static_cast<double>(*i);
    }
    if (const auto* text = std::get_if<Text>(&value)) {
        if (ValueText::isBlank(text->bytes)) return std::monostate{};
        if (auto d = ValueText::parseDouble(text->bytes)) return *d;
        throw FieldError::badText(FieldName(), DataType(), value);
    }
    throw FieldError::wrongKind(FieldName(), DataType(), value);
}

}  // namespace db
