/*
 * Turns values given to a logical field into a bool or null and refuses the rest; the base class
 * calls Convert before it stores.
 */
#include "TBooleanField.h"

#include "FieldError.h"
#include "ValueText.h"

namespace db {

TBooleanField::TBooleanField(TComponent* owner, TDataSet* dataSet, std::string fieldName)
    : TField(owner, dataSet, std::move(fieldName), TFieldType::ftBoolean, 0) {}

bool TBooleanField::AcceptsColumn(const FieldDef& column) const { return column.type == 'L'; }

Value TBooleanField::Convert(Value value) const {
    if (isNull(value) || std::holds_alternative<bool>(value)) return value;
    if (const auto* text = std::get_if<Text>(&value)) {
        // Blank is tested before parsing, so a text of blanks clears the field rather than failing
        // as bad text.
        if (ValueText::isBlank(text->bytes)) return std::monostate{};
        if (auto b = ValueText::parseBool(text->bytes)) return *b;
        throw FieldError::badText(FieldName(), DataType(), value);
    }
    throw FieldError::wrongKind(FieldName(), DataType(), value);
}

bool TBooleanField::TakesAsIs(const FieldDef& from, BytesView) const { return from.type == 'L'; }

}  // namespace db
