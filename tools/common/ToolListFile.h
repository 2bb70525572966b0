#pragma once
// The book ID list file a support tool is given (deaccession, reinstate): read whole as
// cp932 bytes, as the window reads it (window::ListFileText: a file with a byte-order mark
// is UTF-8 or UTF-16 text, converted), for idlist::BookIdListFile to cut into entries.

#include <filesystem>
#include <string>

class ToolListFile {
  public:
    // The content of the file at path as cp932 bytes. Throws std::runtime_error naming the
    // file when it is missing, a folder, or cannot be opened or read (with the system's
    // reason), and ListFileText's refusals (naming the line) for Unicode text cp932 cannot
    // hold.
    static std::string read(const std::filesystem::path& path);
};
