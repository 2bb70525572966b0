#pragma once
// What TQuery and TTable share: the database name, the open state, the field
// objects and access to the current record's values.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TComponent.h"
#include "TField.h"
#include "Value.h"

namespace db {

class DbfTable;

class TDataSet : public TComponent {
  public:
    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;

    std::string DatabaseName;  // the alias, resolved by AliasResolver

    bool Active() const { return active_; }
    virtual void Open() = 0;
    virtual void Close() = 0;

    // The field named name (ASCII case-insensitive). Throws DbError (field not found)
    // naming the field and the dataset's table.
    TField& FieldByName(std::string_view name) const;
    // The field named name, or null.
    TField* FindField(std::string_view name) const;
    const std::vector<TField*>& Fields() const { return fields_; }

  protected:
    friend class TField;
    // The current record's value of column; throws DbError when there is none.
    virtual Value ColumnValue(std::size_t column) const = 0;
    // Stores a converted value in the current record; throws DbError when the dataset
    // is not editing a record.
    virtual void SetColumnValue(std::size_t column, Value value) = 0;
    // The open table the fields are bound to (null while closed).
    virtual DbfTable* BoundTable() const = 0;
    // The current record's bytes of column as the table holds them, for a dataset that
    // reads stored records (a query's result); nullopt for any other.
    virtual std::optional<BytesView> ColumnBytes(std::size_t column) const;
    // Stores bytes, exactly as the table will hold them, as the value of column in the
    // record being edited; false when the dataset takes values only.
    virtual bool SetColumnBytes(std::size_t column, BytesView bytes);
    // A name for messages: the table's file name.
    virtual std::string DisplayName() const = 0;

    void AddField(TField* field);     // called by TField's constructor
    void RemoveField(TField* field);  // called by TField's destructor
    void BindField(TField& field, std::size_t column);
    void UnbindFields();

    bool active_ = false;

  private:
    std::vector<TField*> fields_;
};

}  // namespace db
