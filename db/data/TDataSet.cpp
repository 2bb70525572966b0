/*
 * Keeps the list of fields attached to a dataset and ties them to columns of the open table.
 * Fields enter and leave the list from their own constructor and destructor, so it holds plain
 * pointers and owns nothing. Unbinding only clears the flag that a field checks before it reads or
 * writes.
 */
#include "TDataSet.h"

#include <algorithm>

#include "AsciiText.h"
#include "DbError.h"
#include "DbfTable.h"

namespace db {

namespace {

bool isBlobKind(TFieldType type) {
    return type == TFieldType::ftMemo || type == TFieldType::ftBlob ||
           type == TFieldType::ftTypedBinary || type == TFieldType::ftDBaseOle;
}

}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner) {}

TDataSet::~TDataSet() {
    // Fields owned elsewhere may outlive the dataset: they are cut loose, and any later
    // use of them fails with a DbError instead of reaching a destroyed dataset.
    for (TField* field : fields_) {
        field->dataSet_ = nullptr;
        field->bound_ = false;
    }
}

TField& TDataSet::FieldByName(std::string_view name) const {
    if (TField* field = FindField(name)) return *field;
    throw DbError("フィールド '" + std::string(name) + "' が見つかりません (" + DisplayName() +
                  ")");
}

TField* TDataSet::FindField(std::string_view name) const {
    // Names are compared in the order the fields were added, so the first of two equal names wins.
    for (TField* field : fields_) {
        if (AsciiText::equalsIgnoreCase(field->FieldName(), name)) return field;
    }
    return nullptr;
}

void TDataSet::AddField(TField* field) { fields_.push_back(field); }

void TDataSet::RemoveField(TField* field) {
    fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
}

void TDataSet::BindField(TField& field, std::size_t column) {
    field.column_ = column;
    field.bound_ = true;
    // A blob kind takes its size from the bound column, replacing the declared one, so the table
    // must be open already.
    if (isBlobKind(field.dataType_)) field.size_ = BoundTable()->fields().at(column).length;
}

void TDataSet::UnbindFields() {
    for (TField* field : fields_) field->bound_ = false;
}

std::optional<BytesView> TDataSet::ColumnBytes(std::size_t) const { return std::nullopt; }

bool TDataSet::SetColumnBytes(std::size_t, BytesView) { return false; }

}  // namespace db
