#pragma once
// An SQL query on the register folder that DatabaseName (an alias) names. Its SQL
// text is a list of lines, joined by line breaks when the statement runs. Changing
// the text closes an open result. Open runs a SELECT and gives a read-only result,
// moved through with First/Next/Eof; ExecSQL runs a DELETE on a closed query.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "DeleteGuard.h"
#include "ResultSet.h"
#include "TDataSet.h"
#include "TStrings.h"

namespace db {

class TQuery : public TDataSet {
  public:
    explicit TQuery(TComponent* owner);
    ~TQuery() override;

    TStrings& SQL() { return sql_; }
    const TStrings& SQL() const { return sql_; }

    // Parses the SQL text and runs the SELECT through the alias; creates one field per
    // column of the table (the kind from the column type) and goes to the first row.
    // Throws DbError when the alias, the table file or the statement is refused; the
    // query then stays closed.
    void Open() override;
    // Drops the result and its fields. Closing a closed query does nothing.
    void Close() override;

    // Rows in the open result (0 when closed).
    int RecordCount() const;
    void First();
    void Next();
    // True when there is no current row (empty result, or moved past the last).
    bool Eof() const;

    // The current row's record number in the table and its bytes as read: valid until the
    // query moves to another row or closes. A large result does not keep its records: they
    // are read again, a window of rows at a time, when a row's bytes or values are first
    // asked for; a record another program changed or deleted since the SELECT read it then
    // throws DbError naming the table and the record.
    std::uint32_t RecNo() const;
    BytesView RecordBytes() const;
    // DbfTable::contentHash() of RecordBytes(): the one the SELECT kept for a large
    // result, so it is not computed again.
    std::uint64_t RecordHash() const;

    // The deleted records the open result's SELECT matched (ResultSet::deleted); empty
    // when closed.
    const std::vector<DeletedMatch>& DeletedMatches() const { return result_.deleted; }

    // Runs the statement, which must not return rows (a DELETE). Throws DbError when
    // the query is open, or the alias, table or statement is refused.
    void ExecSQL();
    // Records the last ExecSQL marked deleted, also when it stopped with an error.
    int RowsAffected() const { return rowsAffected_; }

    // Restricts the next ExecSQL DELETEs to the guarded records (see SqlExecutor).
    // Cleared with nullopt. Survives changes of the SQL text.
    void SetDeleteGuard(std::optional<DeleteGuard> guard) { guard_ = std::move(guard); }

  protected:
    Value ColumnValue(std::size_t column) const override;
    void SetColumnValue(std::size_t column, Value value) override;
    DbfTable* BoundTable() const override;
    std::optional<BytesView> ColumnBytes(std::size_t column) const override;
    std::string DisplayName() const override;

  private:
    // Makes the current row's record readable: when the result does not keep its records,
    // reads the records of the rows from the current one on, up to a window's worth.
    void LoadCurrent() const;

    TStrings sql_;
    mutable ResultSet result_;  // its rows point into window_ while it is read
    std::size_t current_ = 0;
    mutable Bytes window_;                 // records read again, from row windowFirst_ on
    mutable std::size_t windowFirst_ = 0;  // rows [windowFirst_, windowEnd_) are in window_
    mutable std::size_t windowEnd_ = 0;
    int rowsAffected_ = 0;
    std::optional<DeleteGuard> guard_;
    std::string tableName_;  // from the last parsed statement, for messages
};

}  // namespace db
