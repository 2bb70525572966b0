#pragma once
// A 32-bit integer field: column type I, or N and F without decimals. The base of
// the smallint and autoincrement fields, which differ in range and column types.

#include <cstdint>

#include "TField.h"

namespace db {

class TIntegerField : public TField {
  public:
    TIntegerField(TComponent* owner, TDataSet* dataSet, std::string fieldName);

    bool AcceptsColumn(const FieldDef& column) const override;
    std::int64_t MinValue() const { return min_; }
    std::int64_t MaxValue() const { return max_; }

  protected:
    TIntegerField(TComponent* owner, TDataSet* dataSet, std::string fieldName, TFieldType type,
                  std::int64_t min, std::int64_t max);

    // Takes an integer, a whole double or an integer text (blank text is null), each
    // within [MinValue(), MaxValue()]. Throws DbError for a fraction, a value out of
    // range or any other kind.
    Value Convert(Value value) const override;

  private:
    std::int64_t min_;
    std::int64_t max_;
};

}  // namespace db
