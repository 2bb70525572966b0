#include "FileLookup.h"

#include <string>
#include <system_error>

#include "AsciiText.h"
#include "PathText.h"

namespace db {

std::optional<std::filesystem::path> FileLookup::find(const std::filesystem::path& folder,
                                                      std::string_view name) {
    // Always from the folder's listing, never by opening folder / name: on a
    // case-insensitive file system (Windows) that would succeed for master.dbf too and give
    // the requested name instead of the one on disk.
    std::error_code ec;
    std::optional<std::filesystem::path> best;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::filesystem::path entry = it->path().filename();
        const std::u8string entryText = entry.u8string();
        const std::string_view entryName(reinterpret_cast<const char*>(entryText.data()),
                                         entryText.size());
        if (!AsciiText::equalsIgnoreCase(entryName, name)) continue;
        std::error_code typeError;
        if (!it->is_regular_file(typeError)) continue;
        if (entryName == name) return it->path();  // the exact name wins
        if (!best || entry < best->filename()) best = it->path();
    }
    return best;
}

std::optional<std::filesystem::path> FileLookup::findSibling(const std::filesystem::path& file,
                                                             std::string_view extension) {
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    return find(folder, pathText(file.stem()) + std::string(extension));
}

std::filesystem::path FileLookup::siblingPath(const std::filesystem::path& file,
                                              std::string_view extension) {
    const std::string ext = pathText(file.extension());
    const bool isLower = !ext.empty() && ext.back() >= 'a' && ext.back() <= 'z';
    std::string wanted(extension);
    if (isLower)
        for (char& c : wanted) c = AsciiText::toLower(c);
    auto p = file;
    return p.replace_extension(wanted);
}

}  // namespace db
