/*
 * Brings integers, whole doubles and integer texts to one 64-bit number and holds it to the range
 * given at construction. Derived kinds pass their own type and limits to the protected
 * constructor. The base class then checks the result against the bound column.
 */
#include "TIntegerField.h"

#include <cmath>
#include <limits>

#include "FieldError.h"
#include "ValueText.h"

namespace db {

TIntegerField::TIntegerField(TComponent* owner, TDataSet* dataSet, std::string fieldName)
    : TIntegerField(owner, dataSet, std::move(fieldName), TFieldType::ftInteger,
                    std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()) {}

TIntegerField::TIntegerField(TComponent* owner, TDataSet* dataSet, std::string fieldName,
                             TFieldType type, std::int64_t min, std::int64_t max)
    : TField(owner, dataSet, std::move(fieldName), type, 0), min_(min), max_(max) {}

bool TIntegerField::AcceptsColumn(const FieldDef& column) const {
    // The width of an N or F column is not looked at, so N(12,0) is accepted; Convert enforces the
    // range on values being stored.
    return column.type == 'I' ||
           ((column.type == 'N' || column.type == 'F') && column.decimals == 0);
}

Value TIntegerField::Convert(Value value) const {
    if (isNull(value)) return value;
    std::int64_t number = 0;
    if (const auto* i = std::get_if<std::int64_t>(&value)) {
        number = *i;
    } else if (const auto* d = std::get_if<double>(&value)) {
        const std::string shown = ValueText::formatDouble(*d);
        // 2.0 passes as 2 and 2.5 is refused; infinity and NaN stop here too.
        if (!std::isfinite(*d) || std::trunc(*d) != *d) {
            throw FieldError::notWhole(FieldName(), DataType(), shown);
        }
        // Must come before the cast, since converting a double outside the target type's range is
        // undefined behaviour.
        if (*d < static_cast<double>(min_) || *d > static_cast<double>(max_)) {
            throw FieldError::outOfRange(FieldName(), shown, min_, max_);
        }
        number = static_cast<std::int64_t>(*d);
    } else if (const auto* text = std::get_if<Text>(&value)) {
        if (ValueText::isBlank(text->bytes)) return std::monostate{};
        auto parsed = ValueText::parseInteger(text->bytes);
        if (!parsed) throw FieldError::badText(FieldName(), DataType(), value);
        number = *parsed;
    } else {
        throw FieldError::wrongKind(FieldName(), DataType(), value);
    }
    // Catches integers and texts, which have not met the limits yet: 2147483648 fails a 32-bit
    // field.
    if (number < min_ || number > max_) {
        throw FieldError::outOfRange(FieldName(), std::to_string(number), min_, max_);
    }
    return number;
}

}  // namespace db
