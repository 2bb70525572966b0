#pragma once
// A field object: one column of a dataset's current record, of a fixed kind.
//
// Declared fields (those of a TTable) are created by their owner before the table
// opens and are bound to the column of the same name on Open. A TQuery creates one
// field per column of its result when it opens. Reading gives the current record's
// value; writing (only on a table with an appended record) stores a value in that
// record, converted to the field's kind and checked against the column.

#include <string>
#include <string_view>

#include "Bytes.h"
#include "FieldDef.h"
#include "TComponent.h"
#include "TFieldType.h"
#include "Value.h"

namespace db {

class TDataSet;

class TField : public TComponent {
  public:
    // Creates a field named fieldName of kind dataType with the given declared size
    // (bytes for strings, 0 where the kind has none), owned by owner, as a declared
    // field of dataSet when that is not null.
    TField(TComponent* owner, TDataSet* dataSet, std::string fieldName, TFieldType dataType,
           int size);
    ~TField() override;

    const std::string& FieldName() const { return fieldName_; }
    TFieldType DataType() const { return dataType_; }
    int Size() const { return size_; }
    TDataSet* DataSet() const { return dataSet_; }

    // The current record's value of this field; null when blank. Throws DbError when
    // the dataset is closed or has no current record.
    Value AsValue() const;
    bool IsNull() const;
    // The value as text: the bytes of a string or memo; numbers, dates and logicals as
    // the conversion to a string field writes them.
    Bytes AsString() const;

    // Sets the value, converted to this field's kind (see Convert). Throws DbError
    // naming the field when it cannot be converted or does not fit the column.
    void SetValue(Value value);
    // Makes the value null.
    void Clear();
    // Takes source's current value under the conversion rules: a null source makes
    // this field null; memo and blob content is copied whole, byte for byte.
    void Assign(const TField& source);
    // Checks what Assign(source) would do, without storing anything. Throws the same
    // DbError Assign would.
    void CheckAssign(const TField& source) const;

    // Whether a column of the file may be bound to this field (the kind mapping).
    virtual bool AcceptsColumn(const FieldDef& column) const = 0;

  protected:
    // Converts value to this field's kind, checking the declared size and range.
    // Null stays null. Throws DbError (invalid value) naming the field.
    virtual Value Convert(Value value) const = 0;
    // Whether Convert() leaves the value of a `from` column holding raw unchanged and takes
    // it, so that the column's bytes may be copied as FieldCodec::copyExact copies them
    // (Assign's fast way). False unless a field kind says so.
    virtual bool TakesAsIs(const FieldDef& from, BytesView raw) const;

  private:
    friend class TDataSet;
    Value Prepare(Value value) const;  // Convert, then check against the bound column
    // Assign() by copying source's column bytes, where the dataset, this field's kind and
    // the two columns allow it: the same bytes the value would give. False when not.
    bool AssignExact(const TField& source);

    TDataSet* dataSet_;
    std::string fieldName_;
    TFieldType dataType_;
    int size_;
    std::size_t column_ = 0;  // bound column index while the dataset is open
    bool bound_ = false;
};

}  // namespace db
