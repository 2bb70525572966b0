#include "TagLister.h"

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "MdxIndex.h"
#include "ProductionIndexFile.h"

void TagLister::print(const std::filesystem::path& table, std::ostream& out) {
    db::MdxIndex index = db::MdxIndex::open(ProductionIndexFile::of(table));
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
