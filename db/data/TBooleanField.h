#pragma once
// A logical field (column type L).

#include "TField.h"

namespace db {

class TBooleanField : public TField {
  public:
    TBooleanField(TComponent* owner, TDataSet* dataSet, std::string fieldName);

    bool AcceptsColumn(const FieldDef& column) const override;

  protected:
    // Takes a logical, or a text T/F/Y/N/True/False (ASCII, any case; blank text is
    // null). Throws DbError for any other value.
    Value Convert(Value value) const override;
    // Takes an L column's logical as it is.
    bool TakesAsIs(const FieldDef& from, BytesView raw) const override;
};

}  // namespace db
