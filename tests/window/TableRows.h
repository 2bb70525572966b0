#pragma once
// The records of a dBASE table as its bytes hold them, read without the engine, so that a
// test sees what a run really left in MASTER.DBF and JOSEKI.DBF.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace windowtest {

struct TableRow {
    bool deleted = false;
    // Each field's bytes by column name, trailing blanks removed.
    std::map<std::string, std::string> fields;
};

// Reads a table with 32-byte field descriptors (dBASE III to 5). Throws std::runtime_error
// when the file is shorter than its header says.
std::vector<TableRow> ReadTableRows(const std::filesystem::path& table);

}  // namespace windowtest
