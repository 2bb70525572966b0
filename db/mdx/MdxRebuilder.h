#pragma once
// Rebuilds a table's production index (.MDX) from the table's records: a new index with
// the old one's tags and block size, holding the keys of every counted record, put in
// the old one's place in one rename. For an index out of step with its table (keys of
// records the table does not count, keys missing) or damaged in its trees: what the
// reindex tool runs, through DbfTable::rebuildIndex, which holds the table's locks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "TableInfo.h"

namespace db {

class MdxRebuilder {
  public:
    // Calls visit(recno, record) for every counted record, in order (delete flag first);
    // visit returns true to go on.
    using ScanRecords =
        std::function<void(const std::function<bool(std::uint32_t recno, BytesView record)>&)>;
    struct Result {
        std::vector<std::pair<std::string, std::uint64_t>> tagKeys;  // tag, keys it holds
        bool undoLogRemoved = false;  // an interrupted update's log was removed
    };

    // Rebuilds the index at path for a table of layout table (named tableName in
    // messages) whose records scan reads. First, with nothing written:
    // takes the index lock (waiting as the table's locks do), reads the tags (name, key
    // and FOR expressions, key type and length, unique and descending flags) and the
    // block size, compiles every tag for the table and computes every record's keys
    // (deleted records' too; a unique tag keeps the first record of each key). Then
    // writes the new index beside the old one as <name>.new (synced), lets the old one go,
    // renames the new one over it and syncs the folder; last, removes the undo log of an
    // interrupted update of the old index (<name>.UNDO), if any. Throws DbError, with
    // every file as it was, naming the index and the tag for a tag beyond the engine or
    // a key that cannot be made, naming the index when its header, tag table or a tag
    // header cannot be read or its lock stays busy; naming the file when a write fails
    // (the old index then stays in place, and the new one is removed).
    static Result rebuild(const std::filesystem::path& path, const TableInfo& table,
                          const std::string& tableName, const ScanRecords& scan);
};

}  // namespace db
