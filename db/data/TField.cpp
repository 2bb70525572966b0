#include "TField.h"

#include <cmath>

#include "DbError.h"
#include "DbfTable.h"
#include "TDataSet.h"
#include "ValueText.h"

namespace db {

namespace {

// A float field may sit on an I column, which stores integers only: a whole number
// goes in as an integer, a fraction is refused (never rounded). The other numeric
// columns take both integers and doubles and check width and decimals themselves.
// tableName() gives the table's name for the message; it is asked only on an error.
template <typename TableName>
void toColumnForm(Value& value, const FieldDef& column, const std::string& fieldName,
                  const TableName& tableName) {
    const auto* d = std::get_if<double>(&value);
    if (d == nullptr || (column.type != 'I' && column.type != '+')) return;
    if (std::trunc(*d) != *d || std::fabs(*d) > 2147483648.0) {
        throw DbError("フィールド " + fieldName + " の値 " + ValueText::formatDouble(*d) + " は " +
                      tableName() + " の整数の列 " + column.typeText() + " に入りません");
    }
    value = static_cast<std::int64_t>(*d);
}

}  // namespace

TField::TField(TComponent* owner, TDataSet* dataSet, std::string fieldName, TFieldType dataType,
               int size)
    : TComponent(owner),
      dataSet_(dataSet),
      fieldName_(std::move(fieldName)),
      dataType_(dataType),
      size_(size) {
    if (dataSet_ != nullptr) dataSet_->AddField(this);
}

TField::~TField() {
    if (dataSet_ != nullptr) dataSet_->RemoveField(this);
}

Value TField::AsValue() const {
    if (dataSet_ == nullptr || !dataSet_->Active() || !bound_) {
        const std::string where =
            dataSet_ != nullptr ? dataSet_->DisplayName() : "データセットなし";
        throw DbError("フィールド " + fieldName_ + " は使えません: データセットが開いていません (" +
                      where + ")");
    }
    return dataSet_->ColumnValue(column_);
}

bool TField::IsNull() const { return isNull(AsValue()); }

Bytes TField::AsString() const { return ValueText::format(AsValue()); }

void TField::SetValue(Value value) {
    Value converted = Prepare(std::move(value));
    dataSet_->SetColumnValue(column_, std::move(converted));
}

void TField::Clear() { SetValue(std::monostate{}); }

void TField::Assign(const TField& source) {
    if (!AssignExact(source)) SetValue(source.AsValue());
}

bool TField::TakesAsIs(const FieldDef&, BytesView) const { return false; }

bool TField::AssignExact(const TField& source) {
    if (dataSet_ == nullptr || source.dataSet_ == nullptr || !bound_ || !source.bound_ ||
        !dataSet_->Active() || !source.dataSet_->Active())
        return false;
    const std::optional<BytesView> raw = source.dataSet_->ColumnBytes(source.column_);
    if (!raw) return false;
    const DbfTable* from = source.dataSet_->BoundTable();
    const FieldDef& fromColumn = from->fields().at(source.column_);
    if (!TakesAsIs(fromColumn, *raw)) return false;
    const FieldDef& to = dataSet_->BoundTable()->fields().at(column_);
    char out[256];  // a column is at most 255 bytes wide
    if (!from->copyColumnExact(source.column_, *raw, to, out)) return false;
    return dataSet_->SetColumnBytes(column_, BytesView(out, to.length));
}

void TField::CheckAssign(const TField& source) const { Prepare(source.AsValue()); }

Value TField::Prepare(Value value) const {
    if (dataSet_ == nullptr || !dataSet_->Active() || !bound_) {
        const std::string where =
            dataSet_ != nullptr ? dataSet_->DisplayName() : "データセットなし";
        throw DbError("フィールド " + fieldName_ +
                      " に値を設定できません: データセットが開いていません (" + where + ")");
    }
    Value converted;
    try {
        converted = Convert(std::move(value));
    } catch (const DbError& e) {
        // The field classes know their own name only; the table is added here.
        throw DbError(std::string(e.what()) + " (" + dataSet_->DisplayName() + ")");
    }
    if (isNull(converted)) return converted;
    DbfTable* table = dataSet_->BoundTable();
    toColumnForm(converted, table->fields().at(column_), fieldName_,
                 [this] { return dataSet_->DisplayName(); });
    table->checkValue(column_, converted);
    return converted;
}

}  // namespace db
