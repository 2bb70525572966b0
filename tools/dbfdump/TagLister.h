#pragma once
// Prints the tags of a table's production index (the .MDX of the same name beside it) as
// JSON lines, one per tag: {"tag", "key", "for", "type", "unique", "descending"}.

#include <filesystem>
#include <iosfwd>

class TagLister {
  public:
    // Prints the tags of the production index of the table at table to out, in the order
    // of the index's tag table. Throws db::DbError naming the index when there is none
    // beside the table (name compared ignoring ASCII case) or it cannot be read.
    static void print(const std::filesystem::path& table, std::ostream& out);
};
