#pragma once
// A CSV file as Python's csv module reads it (an independent reader of the run record):
// UTF-8 with or without a byte order mark ('utf-8-sig'), fields quoted as Excel writes
// them. Runs python3 on the build machine: a test using it begins with
// SKIP_WITHOUT_ORACLE("python3 csv") (OracleSkip.h); on Windows it throws.

#include <filesystem>
#include <string>
#include <vector>

namespace batchtest {

using CsvRows = std::vector<std::vector<std::string>>;

// The rows of file, each its fields. Throws std::runtime_error when python3 fails on it.
CsvRows readCsvWithPython(const std::filesystem::path& file);

}  // namespace batchtest
