#pragma once
// Finds a file in a folder by name, ignoring ASCII case, as the host system's tables may
// be named MASTER.DBF or master.dbf on a case-sensitive file system.

#include <filesystem>
#include <optional>
#include <string_view>

namespace db {

class FileLookup {
  public:
    // The path of the entry of folder named name (ASCII case-insensitive): an exact match
    // first, otherwise the first matching entry in name order. nullopt when there is none or
    // the folder cannot be read. Never throws for a missing folder.
    static std::optional<std::filesystem::path> find(const std::filesystem::path& folder,
                                                     std::string_view name);

    // The file beside file with the same stem and the given extension (such as ".DBT" or
    // ".MDX"), found as find() finds it. The stem is taken as UTF-8, as find() compares
    // names, never in the system's narrow code page.
    static std::optional<std::filesystem::path> findSibling(const std::filesystem::path& file,
                                                            std::string_view extension);

    // Where the sibling findSibling() looks for would be named when it is missing (for
    // messages and new files): file's stem with extension (given in upper case, ".DBT"),
    // in lower case when file's own extension ends in a lower-case letter.
    static std::filesystem::path siblingPath(const std::filesystem::path& file,
                                             std::string_view extension);
};

}  // namespace db
