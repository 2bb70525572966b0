#pragma once
// A character field (column type C). Its declared size counts bytes; a value longer
// than that is refused, never cut.

#include "TField.h"

namespace db {

class TStringField : public TField {
  public:
    // size: the declared size in bytes (20 when the declaration gives none).
    TStringField(TComponent* owner, TDataSet* dataSet, std::string fieldName, int size = 20);

    bool AcceptsColumn(const FieldDef& column) const override;

  protected:
    // Any value becomes its text (see ValueText::format). Throws DbError when the text
    // is longer than Size() bytes.
    Value Convert(Value value) const override;
    // Takes text of a C column within the declared size as it is.
    bool TakesAsIs(const FieldDef& from, BytesView raw) const override;
};

}  // namespace db
