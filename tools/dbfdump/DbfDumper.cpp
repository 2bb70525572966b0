#include "DbfDumper.h"

#include <cstdio>
#include <ostream>
#include <string>
#include <type_traits>
#include <variant>

#include "AsciiText.h"
#include "Codepage.h"
#include "DbError.h"
#include "PathText.h"
#include "Sha256.h"

namespace {

using json = nlohmann::ordered_json;

json header(const db::DbfTable& table, std::uint32_t records) {
    const db::TableInfo& info = table.info();
    char version[8];
    std::snprintf(version, sizeof version, "0x%02X", static_cast<unsigned>(info.version));
    json fields = json::array();
    for (const db::FieldDef& field : info.fields) {
        fields.push_back({db::toUtf8(field.name, info.codepage), std::string(1, field.type),
                          field.length, field.decimals});
    }
    return {{"version", version},
            {"level", info.level},
            {"codepage", info.codepage},
            {"records", records},
            {"fields", std::move(fields)}};
}

// The line an object is written as: UTF-8 as is, no escapes beyond JSON's own.
std::string line(const json& object) {
    return object.dump(-1, ' ', false, json::error_handler_t::strict) + "\n";
}

}  // namespace

json DbfDumper::toJson(const db::FieldDef& field, const db::Value& value,
                       std::string_view codepage) {
    return std::visit(
        [&](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, db::Text>) {
                // A character value loses its padding; memo text is shown whole.
                const db::BytesView shown =
                    field.type == 'C'
                        ? db::AsciiText::trimRight(v.bytes, db::Padding::BlanksAndNuls)
                        : db::BytesView(v.bytes);
                return db::toUtf8(shown, codepage);
            } else if constexpr (std::is_same_v<T, db::Blob>) {
                return {{"size", v.bytes.size()}, {"sha256", Sha256::of(v.bytes)}};
            } else if constexpr (std::is_same_v<T, db::Date> || std::is_same_v<T, db::DateTime>) {
                return v.toIso();
            } else {
                return v;  // double, std::int64_t, bool
            }
        },
        value);
}

bool DbfDumper::dump(const std::filesystem::path& file, std::ostream& out, std::ostream& err) {
    std::filesystem::path folder = file.parent_path();
    if (folder.empty()) folder = ".";
    std::unique_ptr<db::DbfTable> table =
        db::DbfTable::open(folder, db::pathText(file.filename()), db::DbfTable::Access::ReadOnly);
    const db::TableInfo& info = table->info();
    // A table whose file holds fewer records than its header counts: the records wholly
    // there are printed, then the damage is reported.
    const db::DbfTable::RecordsInFile records = table->recordsInFile();
    out << line(header(*table, records.counted));

    bool complete = true;
    table->scanFirst(records.whole, [&](std::uint32_t recno, db::BytesView record) {
        json values = json::array();
        for (std::size_t i = 0; i < info.fields.size(); ++i) {
            try {
                values.push_back(toJson(info.fields[i], table->decode(i, record), info.codepage));
            } catch (const db::DbError& e) {
                values.push_back({{"error", e.what()}});
                err << "dbfdump: " << db::pathText(file) << ": レコード " << recno << " 列 "
                    << db::toUtf8(info.fields[i].name, info.codepage) << ": " << e.what() << "\n";
                complete = false;
            }
        }
        json deleted;
        try {
            deleted = !table->isLive(recno, record);
        } catch (const db::DbError& e) {
            deleted = {{"error", e.what()}};
            err << "dbfdump: " << db::pathText(file) << ": " << e.what() << "\n";
            complete = false;
        }
        out << line(
            {{"recno", recno}, {"deleted", std::move(deleted)}, {"values", std::move(values)}});
        return true;
    });
    out.flush();
    if (!out) throw db::DbError("出力を書けません");
    try {
        table->checkWhole(records);
    } catch (const db::DbError& e) {
        err << "dbfdump: " << db::pathText(file) << ": " << e.what() << "\n";
        complete = false;
    }
    return complete;
}
