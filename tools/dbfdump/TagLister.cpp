#include "TagLister.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "DbError.h"
#include "FileLookup.h"
#include "MdxIndex.h"
#include "MdxLayout.h"
#include "PathText.h"

void TagLister::print(const std::filesystem::path& table, std::ostream& out) {
    std::filesystem::path name = table.filename();
    name.replace_extension(db::MdxLayout::kExtension);
    const auto found = db::FileLookup::findSibling(table, db::MdxLayout::kExtension);
    if (!found)
        throw db::DbError("表 " + db::pathText(table.filename()) + " の索引ファイル " +
                          db::pathText(name) + " がありません");
    db::MdxIndex index = db::MdxIndex::open(*found);
    for (const auto& tag : index.tags()) {
        nlohmann::ordered_json line;
        line["tag"] = tag.name;
        line["key"] = tag.keyExpression;
        line["for"] = tag.forExpression;
        line["type"] = std::string(1, tag.keyType);
        line["unique"] = tag.unique;
        line["descending"] = tag.descending;
        // Expressions are ASCII in every index seen; any other byte shows as U+FFFD.
        out << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    }
}
