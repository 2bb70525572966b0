#pragma once
// Where dbfdump finds a table's production index: the .MDX of the table's name beside it,
// the name compared ignoring ASCII case (db::FileLookup).

#include <filesystem>

class ProductionIndexFile {
  public:
    // The production index beside the table at table. Throws db::DbError naming the table
    // and the index when there is none.
    static std::filesystem::path of(const std::filesystem::path& table);
};
