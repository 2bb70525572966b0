/*
 * Reduces dates, date-times and texts to one valid date before the base class stores it, and reads
 * the current value back as a date.
 */
#include "TDateField.h"

#include "FieldError.h"
#include "ValueText.h"

namespace db {

TDateField::TDateField(TComponent* owner, TDataSet* dataSet, std::string fieldName)
    : TField(owner, dataSet, std::move(fieldName), TFieldType::ftDate, 0) {}

bool TDateField::AcceptsColumn(const FieldDef& column) const { return column.type == 'D'; }

Date TDateField::AsDate() const {
    Value value = AsValue();
    // The value is read once, then matched by kind; null matches neither and ends in the error
    // below.
    if (const auto* d = std::get_if<Date>(&value)) return *d;
    if (const auto* dt = std::get_if<DateTime>(&value)) return dt->date;
    throw DbError("フィールド " + FieldName() + " の値は日付ではありません (" +
                  ValueText::kindName(value) + ")");
}

Value TDateField::Convert(Value value) const {
    if (isNull(value)) return value;
    Date date;
    if (const auto* d = std::get_if<Date>(&value)) {
        date = *d;
    } else if (const auto* dt = std::get_if<DateTime>(&value)) {
        // The time of day is dropped: 2024-05-01 13:45 becomes 2024-05-01.
        date = dt->date;
    } else if (const auto* text = std::get_if<Text>(&value)) {
        if (ValueText::isBlank(text->bytes)) return std::monostate{};
        auto parsed = ValueText::parseDate(text->bytes);
        if (!parsed) throw FieldError::badText(FieldName(), DataType(), value);
        date = *parsed;
    } else {
        throw FieldError::wrongKind(FieldName(), DataType(), value);
    }
    // All three sources meet here, so a Date built by a caller as 30 February is refused too.
    if (!date.isValid()) throw FieldError::badText(FieldName(), DataType(), value);
    return date;
}

bool TDateField::TakesAsIs(const FieldDef& from, BytesView) const { return from.type == 'D'; }

}  // namespace db
