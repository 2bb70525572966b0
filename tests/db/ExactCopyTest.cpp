// Assigning a field from a query's field copies C, D and L columns of the same type by
// their bytes while the destination table caches its records: the records must be byte
// for byte those the values give (the table writing each record as it is posted), and a
// value either way refuses must be refused with the same message.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ScopedAlias.h"
#include "TBooleanField.h"
#include "TDateField.h"
#include "TQuery.h"
#include "TStringField.h"
#include "TTable.h"

namespace {

using testsupport::Cell;
using testsupport::DbfBuilder;
using testsupport::FieldDescriptor;

const std::vector<FieldDescriptor> kSource = {{"ID", 'C', 4},     {"NAME", 'C', 10},
                                              {"SHORT", 'C', 10}, {"WIDE", 'C', 10},
                                              {"DAY", 'D'},       {"FLAG", 'L'}};
// NAME as wide as the source's, SHORT narrower (a value past it is refused), WIDE wider.
const std::vector<FieldDescriptor> kDestination = {{"ID", 'C', 4},    {"NAME", 'C', 10},
                                                   {"SHORT", 'C', 6}, {"WIDE", 'C', 14},
                                                   {"DAY", 'D'},      {"FLAG", 'L'}};

struct Row {
    const char* id;
    std::string name, shortText, wide, day, flag;  // raw bytes, blank padded by the builder
};

// The destination table's records after copying the listed source rows with declared
// fields, the records cached (cached) or written one by one; or the error.
std::string copy(const testsupport::TempDir& dir, const std::vector<std::string>& ids,
                 bool cached) {
    DbfBuilder(0x03, kDestination).write(dir / "DEST.DBF");
    db::TQuery query(nullptr);
    query.DatabaseName = "Tellarin";
    query.SQL().Add("SELECT * FROM 'SOURCE.DBF' WHERE ID IN");
    query.SQL().Add("(");
    for (std::size_t i = 0; i < ids.size(); ++i)
        query.SQL().Add(std::string(i ? "," : "") + "'" + ids[i] + "'");
    query.SQL().Add(")");
    db::TTable table(nullptr);
    table.DatabaseName = "Tellarin";
    table.TableName = "DEST.DBF";
    std::vector<db::TField*> fields = {
        new db::TStringField(&table, &table, "ID", 4),
        new db::TStringField(&table, &table, "NAME", 10),
        new db::TStringField(&table, &table, "SHORT", 6),
        new db::TStringField(&table, &table, "WIDE", 8),  // the field's size below the columns
        new db::TDateField(&table, &table, "DAY"),
        new db::TBooleanField(&table, &table, "FLAG")};
    try {
        query.Open();
        table.Open();
        table.CachedUpdates = cached;
        for (query.First(); !query.Eof(); query.Next()) {
            table.Append();
            for (db::TField* field : fields) field->Assign(query.FieldByName(field->FieldName()));
            table.Post();
        }
        table.ApplyUpdates();
    } catch (const db::DbError& e) {
        return std::string("error: ") + e.what();
    }
    const std::string bytes = testsupport::readFileBytes(dir / "DEST.DBF");
    return bytes.substr(static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9])
                                                                   << 8);
}

TEST(ExactCopy, ColumnsCopiedByTheirBytesAreWhatTheValuesWrite) {
    const std::string nuls(3, '\0');
    const std::vector<Row> rows = {
        {"A1", "plain", "short", "wide", "20240229", "T"},
        {"A2", "", "", "", "", " "},                                 // blanks: null
        {"A3", "pad" + nuls, "x" + nuls, " lead", "00000000", "?"},  // NUL padding, zeros
        {"A4", "\x93\xfa\x96\x7b\x8c\xea", "\x82\xa0", "12345678", "19000101", "t"},
        {"A5", "tab\there", "  ", "y", "99991231", "Y"},
        {"A6", "a", "b", "c", "20240101", "y"},
        {"A7", "n", "o", "p", "20240102", "N"},
        {"A8", "f", "g", "h", "20240103", "f"},
        {"A9", std::string(10, 'x'), "123456", "1234567 ", "", "n"},
        // Refused: text past the destination column or field, a bad date, a bad logical.
        {"B1", "ok", "1234567", "", "", "T"},
        {"B2", "ok", "", "123456789", "", "T"},
        {"B3", "ok", "", "", "20240230", "T"},
        {"B4", "ok", "", "", "2024 1 1", "T"},
        {"B5", "ok", "", "", "", "X"},
    };
    testsupport::TempDir dir;
    testsupport::ScopedAlias alias("Tellarin", dir.path());
    DbfBuilder source(0x03, kSource);
    for (const Row& r : rows)
        source.record({r.id, Cell::raw((r.name + std::string(10, ' ')).substr(0, 10)),
                       Cell::raw((r.shortText + std::string(10, ' ')).substr(0, 10)),
                       Cell::raw((r.wide + std::string(10, ' ')).substr(0, 10)),
                       Cell::raw((r.day + std::string(8, ' ')).substr(0, 8)), Cell::raw(r.flag)});
    source.write(dir / "SOURCE.DBF");

    std::vector<std::string> good;
    for (const Row& r : rows)
        if (r.id[0] == 'A') good.push_back(r.id);
    const std::string written = copy(dir, good, false);
    ASSERT_EQ(written.rfind("error", 0), std::string::npos) << written;
    EXPECT_EQ(copy(dir, good, true), written);
    for (const Row& r : rows) {
        if (r.id[0] != 'B') continue;
        SCOPED_TRACE(r.id);
        const std::string refused = copy(dir, {r.id}, false);
        EXPECT_EQ(refused.rfind("error", 0), 0u) << refused;
        EXPECT_EQ(copy(dir, {r.id}, true), refused);
    }
}

}  // namespace
