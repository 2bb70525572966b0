#include "TAutoIncField.h"

#include <limits>

namespace db {

TAutoIncField::TAutoIncField(TComponent* owner, TDataSet* dataSet, std::string fieldName)
    : TIntegerField(owner, dataSet, std::move(fieldName), TFieldType::ftAutoInc,
                    std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max()) {}

bool TAutoIncField::AcceptsColumn(const FieldDef& column) const { return column.type == '+'; }

}  // namespace db
