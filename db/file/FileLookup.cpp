#include "FileLookup.h"

#include <string>
#include <system_error>

#include "AsciiText.h"

namespace db {

std::optional<std::filesystem::path> FileLookup::find(const std::filesystem::path& folder,
                                                      std::string_view name) {
    std::error_code ec;
    const auto exact = folder / std::filesystem::path(std::string(name));
    if (std::filesystem::is_regular_file(exact, ec)) return exact;
    std::optional<std::filesystem::path> best;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        const auto entryName = it->path().filename().string();
        if (!AsciiText::equalsIgnoreCase(entryName, name)) continue;
        if (!it->is_regular_file(ec)) continue;
        if (!best || it->path().filename() < best->filename()) best = it->path();
    }
    return best;
}

}  // namespace db
