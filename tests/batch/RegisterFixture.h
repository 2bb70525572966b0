#pragma once
// A register folder for batch tests: MASTER.DBF and JOSEKI.DBF with the host's
// columns, written by DbfBuilder, with the alias Tellarin pointed at the folder.

#include <map>
#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "OracleSkip.h"
#include "ScopedAlias.h"
#include "nlohmann/json.hpp"

namespace batchtest {

using testsupport::Cell;
using testsupport::FieldDescriptor;

// The 32 master columns in a typical host layout (plus MS_EXTRA, never copied).
std::vector<FieldDescriptor> masterColumns();
// The 33 deaccession columns.
std::vector<FieldDescriptor> josekiColumns();
// A master row: defaults for every column, replaced by overrides (column -> cell).
std::vector<Cell> masterRow(const std::vector<FieldDescriptor>& columns,
                            const std::map<std::string, Cell>& overrides);

class Register {
  public:
    const std::filesystem::path& dir() const { return dir_.path(); }
    std::filesystem::path master() const { return dir_ / "MASTER.DBF"; }
    std::filesystem::path joseki() const { return dir_ / "JOSEKI.DBF"; }

    // Writes MASTER.DBF with one row per map (bookId and overrides); deletedIds are
    // written as deleted records.
    void writeMaster(const std::vector<std::map<std::string, Cell>>& rows,
                     const std::vector<FieldDescriptor>& columns = masterColumns(),
                     std::uint8_t version = 0x8B);
    // Writes an empty JOSEKI.DBF.
    void writeJoseki(std::vector<FieldDescriptor> columns = josekiColumns(),
                     std::uint8_t version = 0x8B);

    // Bytes of MASTER.DBF, .DBT, .MDX and JOSEKI.DBF, .DBT, .MDX together (a missing file
    // as "-"), to show nothing changed.
    std::string snapshot() const;

  private:
    testsupport::TempDir dir_;
    testsupport::ScopedAlias alias_{"Tellarin", dir_.path()};
};

// The readers below run python3 on the build machine: a test that checks with them
// begins with SKIP_WITHOUT_ORACLE("python3-dbfread") (OracleSkip.h). On Windows, where
// that skips the test, they throw.
// Records of a table as python3-dbfread reads them (an independent reader): one JSON
// object per record with "deleted" and the values by column name (text decoded as cp932,
// dates as "YYYY-MM-DD", memo text, null for blanks). dBASE IV memos are read by the
// block size and length their file gives (dbfread's own reader takes 8 bytes too many).
std::vector<nlohmann::json> readWithDbfread(const std::filesystem::path& table);

// Records of a table as the engine's own dump reads it (dbfdump's JSON: text decoded as
// cp932 without trailing blanks, null for blanks), in the shape of readWithDbfread: one
// object per record with "deleted" and the values by column name, live records first.
// Not independent of the engine: for tests that compare two states read the same way.
std::vector<nlohmann::json> readWithEngine(const std::filesystem::path& table);

// readWithDbfread where python3 runs (Linux), readWithEngine on Windows. For tests that
// compare two states read the same way, or look only at book IDs and deleted marks, and
// that should run on Windows too.
std::vector<nlohmann::json> readRecords(const std::filesystem::path& table);

// The same for level-7 tables, which dbfread cannot read: a small reader of our own in
// Python, independent of the engine (C, L, N, D, and dBASE IV memo blocks for M and B,
// whose content is given as {"hex": ...}).
std::vector<nlohmann::json> readLevel7WithPython(const std::filesystem::path& table);

}  // namespace batchtest
