#pragma once
// A date-time field (column type @, level 7).

#include "TField.h"

namespace db {

class TDateTimeField : public TField {
  public:
    TDateTimeField(TComponent* owner, TDataSet* dataSet, std::string fieldName);

    bool AcceptsColumn(const FieldDef& column) const override;

  protected:
    // Takes a date-time, or a date (at midnight). Throws DbError otherwise, and for an
    // invalid date or time of day.
    Value Convert(Value value) const override;
};

}  // namespace db
