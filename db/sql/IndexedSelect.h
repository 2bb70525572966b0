#pragma once
// A SELECT's IN list answered through its table's production index (.MDX), reading only
// the records the index lists instead of the whole table.
//
// Used when the table's header says it has a production index (byte 28), the .MDX lies
// beside it, and a tag's key is the IN column alone: key expression the column's name
// (ASCII case ignored, blanks around it ignored), no FOR condition, key type C, key
// length the column's width (ascending or descending). Each literal, as InListMatch
// compares it, is looked up as the keys holding it followed by blanks or NULs only; the
// records found are read in record order and checked against the table, so an index
// that disagrees with its table is reported, never believed. A tag that is not unique
// must also hold one key per record of the table (deleted records keep their keys): a
// tag missing keys would hide records from the search.

#include <vector>

#include "Bytes.h"
#include "DbfTable.h"
#include "FieldDef.h"
#include "ResultSet.h"

namespace db {

class IndexedSelect {
  public:
    // Adds to result (ResultSet::add) the live records of table whose column matches one
    // of literals (InListMatch), in record order: the rows the scan of the table finds; the
    // deleted ones the index lists go to result.deleted. Returns
    // false, result untouched, when the index cannot answer and the table must be scanned:
    // a level-7 table, the flag off, more literals than a sixteenth of the records of a
    // table of 65,536 or more (one pass over it costs less), no .MDX beside the table, no tag as
    // above, or a node
    // the search visits not in the engine's key order (a tree built with another
    // collation). Throws DbError naming the index file for a damaged index (as MdxIndex
    // reports it); naming the index, the tag and the table when a tag that is not unique
    // holds more or fewer keys than the table has records (counted again a few times,
    // a moment apart, while another program's append may be between its keys and its
    // count); naming the index, the tag, the table and the record when the index lists a
    // record the table does not hold, or a record whose column differs from the key that
    // listed it; and naming the table and the record for a listed record whose delete
    // flag is damaged (DbfTable::isLive).
    static bool select(DbfTable& table, const FieldDef& column, const std::vector<Bytes>& literals,
                       ResultSet& result);
};

}  // namespace db
