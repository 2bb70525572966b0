#pragma once
// Resolves a database alias (such as Tellarin) to a register folder through the
// alias file, INI style, one section per alias:
//
//   [Tellarin]
//   PATH=/srv/library/register
//
// The file is $VESSARO_ALIASES when that is set, otherwise aliases.ini in the user's
// configuration folder: $XDG_CONFIG_HOME/vessaro (default ~/.config/vessaro) on Linux,
// %APPDATA%\Vessaro on Windows.
//
// The file may be saved as Notepad saves it: UTF-8 (with or without a byte-order mark),
// UTF-16 LE or BE with its byte-order mark ("Unicode"), or ANSI, the code page of a Japanese
// PC (cp932): a file without a byte-order mark that is not valid UTF-8 is read as cp932.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace db {

class AliasResolver {
  public:
    // The alias file that resolve() reads, by the rules above.
    static std::filesystem::path aliasFile();

    // The folder alias names. Section names match ASCII case-insensitively. An override
    // set with setOverride() wins without reading the file. Throws DbError naming the
    // alias and the file looked at when the file is missing or unreadable (its text in none
    // of the encodings above included), the alias
    // is unknown or has no PATH, or the folder does not exist.
    static std::filesystem::path resolve(std::string_view alias);

    // Makes alias resolve to folder for this process (the --register option of the
    // support tools and the demo start); nullopt removes the override.
    static void setOverride(std::string_view alias, std::optional<std::filesystem::path> folder);
};

}  // namespace db
