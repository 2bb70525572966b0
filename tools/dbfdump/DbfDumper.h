#pragma once
// Prints a dBASE table as JSON lines: first a header object, then one object per
// record, deleted records included (see README.md, "Support tools: dbfdump").
//
// A value that cannot be decoded (a damaged number or date, a memo pointer past the
// end of the memo file, a missing memo file) does not stop the dump: it is printed as
// {"error": "message"} in place of the value, the message also goes to the error
// stream, and the dump reports failure at the end. So is a delete flag that is neither
// blank nor '*', in place of "deleted" (the record's values are still printed). A table
// whose file holds fewer records than its header counts is reported after the records
// wholly there are printed.

#include <filesystem>
#include <iosfwd>
#include <nlohmann/json.hpp>

#include "DbfTable.h"

class DbfDumper {
  public:
    // Dumps the table at file to out. Returns true when every value and delete flag was
    // read; false when some were printed as errors (each reported on err) or the file
    // holds fewer records than its header counts (reported on err after the records
    // that are there). Throws db::DbError when the table cannot be opened or read.
    static bool dump(const std::filesystem::path& file, std::ostream& out, std::ostream& err);

    // The JSON form of one decoded value of field, text decoded from codepage.
    static nlohmann::ordered_json toJson(const db::FieldDef& field, const db::Value& value,
                                         std::string_view codepage);
};
