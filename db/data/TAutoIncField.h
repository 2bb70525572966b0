#pragma once
// An autoincrement field (column type +, level 7), 32-bit.

#include "TIntegerField.h"

namespace db {

class TAutoIncField : public TIntegerField {
  public:
    TAutoIncField(TComponent* owner, TDataSet* dataSet, std::string fieldName);

    bool AcceptsColumn(const FieldDef& column) const override;
};

}  // namespace db
