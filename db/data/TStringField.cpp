/*
 * Holds character values to the declared size in bytes: Convert measures the text a value turns
 * into, TakesAsIs the raw bytes of a column.
 */
#include "TStringField.h"

#include "AsciiText.h"
#include "FieldError.h"
#include "ValueText.h"

namespace db {

TStringField::TStringField(TComponent* owner, TDataSet* dataSet, std::string fieldName, int size)
    : TField(owner, dataSet, std::move(fieldName), TFieldType::ftString, size) {}

bool TStringField::AcceptsColumn(const FieldDef& column) const { return column.type == 'C'; }

Value TStringField::Convert(Value value) const {
    if (isNull(value)) return value;
    // With Size() 3, the integer 1234 becomes four bytes here and is refused below.
    Bytes text = std::holds_alternative<Text>(value) ? std::move(std::get<Text>(value).bytes)
                                                     : ValueText::format(value);
    if (text.size() > static_cast<std::size_t>(Size())) {
        throw FieldError::tooLong(FieldName(), text.size(), Size());
    }
    return Text{std::move(text)};
}

bool TStringField::TakesAsIs(const FieldDef& from, BytesView raw) const {
    // Padding does not count: "abc" followed by seven blanks fits a size of 3.
    return from.type == 'C' && AsciiText::trimRight(raw, Padding::BlanksAndNuls).size() <=
                                   static_cast<std::size_t>(Size());
}

}  // namespace db
