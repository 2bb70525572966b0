#pragma once
// A date field (column type D), without time of day.

#include "TField.h"

namespace db {

class TDateField : public TField {
  public:
    TDateField(TComponent* owner, TDataSet* dataSet, std::string fieldName);

    bool AcceptsColumn(const FieldDef& column) const override;

    // Shorthands for SetValue(date) and the current value as a date. AsDate throws
    // DbError when the value is null or the field cannot be read.
    void SetDate(const Date& date) { SetValue(date); }
    Date AsDate() const;

  protected:
    // Takes a valid date, the date of a date-time, or a text YYYYMMDD, YYYY/MM/DD or
    // YYYY-MM-DD naming a valid date (blank text is null). Throws DbError otherwise.
    Value Convert(Value value) const override;
    // Takes a D column's date as it is.
    bool TakesAsIs(const FieldDef& from, BytesView raw) const override;
};

}  // namespace db
