#pragma once
// A floating-point field: column types N and F (any decimals), O and I.

#include "TField.h"

namespace db {

class TFloatField : public TField {
  public:
    TFloatField(TComponent* owner, TDataSet* dataSet, std::string fieldName);

    bool AcceptsColumn(const FieldDef& column) const override;

  protected:
    // Takes a double, an integer (exactly representable, |v| <= 2^53) or a fully
    // numeric text (blank text is null). Throws DbError for any other value.
    Value Convert(Value value) const override;
};

}  // namespace db
