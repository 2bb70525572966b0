#include "ProductionIndexFile.h"

#include "DbError.h"
#include "FileLookup.h"
#include "MdxLayout.h"
#include "PathText.h"

std::filesystem::path ProductionIndexFile::of(const std::filesystem::path& table) {
    const auto found = db::FileLookup::findSibling(table, db::MdxLayout::kExtension);
    if (!found) {
        std::filesystem::path name = table.filename();
        name.replace_extension(db::MdxLayout::kExtension);
        throw db::DbError("表 " + db::pathText(table.filename()) + " の索引ファイル " +
                          db::pathText(name) + " がありません");
    }
    return *found;
}
