#pragma once
// Runs a parsed statement on the tables of one register folder.
//
// Matching: the IN column must be a character column, and a record matches as
// InListMatch says (its column's bytes and a literal's, trailing blanks removed, equal
// byte for byte; a blank column matches nothing). Deleted records are never rows (a SELECT
// gives those it matched apart, ResultSet::deleted) and never deleted again; a record
// whose delete flag is neither blank nor '*' is refused as damage wherever a statement
// judges it (DbfTable::isLive): every record a scan reads, every record an index lists,
// every record a delete reads again before marking it.
//
// A SELECT finds its records through the table's production index when a tag's key is
// the IN column (IndexedSelect): O(literals x depth) index pages and only the records
// the index lists are read, and each is checked against the table. Otherwise, and when
// the tag's tree is not in the engine's key order, the IN list is a hash set and the
// table is read once, sequentially: O(records + literals). Both give the same rows.

#include <cstdint>
#include <filesystem>
#include <string>

#include "DeleteGuard.h"
#include "ResultSet.h"
#include "SqlStatement.h"

namespace db {

class SqlExecutor {
  public:
    explicit SqlExecutor(std::filesystem::path folder) : folder_(std::move(folder)) {}

    // Runs a SELECT. The deleted records it sees match go to the result's deleted list.
    // Throws DbError naming the table when it is missing or unreadable,
    // and naming the column when it is missing or not a character column.
    ResultSet select(const SqlStatement& statement);

    // What a DELETE came to.
    struct DeleteResult {
        std::uint32_t marked = 0;  // records marked deleted
        std::string busy;          // the message naming the records left alone because their
                                   // lock stayed busy (by their IN column's value); empty
                                   // when none
    };

    // Runs a DELETE: marks every matching live record deleted. With a guard, a
    // matching record is deleted only when the guard allows it (records outside the
    // guard, and records changed since they were read, are left alone) and only the
    // guard's records are visited; a guarded record whose lock stays busy is left alone
    // (see DeleteResult::busy) while the others are done. Without a guard a busy lock
    // throws DbError.
    DeleteResult remove(const SqlStatement& statement, const DeleteGuard* guard = nullptr);

  private:
    std::filesystem::path folder_;
};

}  // namespace db
