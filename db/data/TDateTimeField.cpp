/*
 * Accepts a date-time or a plain date for storing; TakesAsIs is not overridden, so Assign converts
 * the value instead of copying column bytes.
 */
#include "TDateTimeField.h"

#include "FieldError.h"

namespace db {

TDateTimeField::TDateTimeField(TComponent* owner, TDataSet* dataSet, std::string fieldName)
    : TField(owner, dataSet, std::move(fieldName), TFieldType::ftDateTime, 0) {}

bool TDateTimeField::AcceptsColumn(const FieldDef& column) const { return column.type == '@'; }

Value TDateTimeField::Convert(Value value) const {
    if (isNull(value)) return value;
    DateTime result;
    if (const auto* dt = std::get_if<DateTime>(&value)) {
        result = *dt;
    } else if (const auto* d = std::get_if<Date>(&value)) {
        // The time part keeps the value a new DateTime starts with.
        result.date = *d;
    } else {
        throw FieldError::wrongKind(FieldName(), DataType(), value);
    }
    if (!result.isValid()) throw FieldError::badText(FieldName(), DataType(), value);
    return result;
}

}  // namespace db
