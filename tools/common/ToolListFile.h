#pragma once
// The book ID list file a support tool is given (deaccession, reinstate): read whole, bytes
// as they are, for idlist::BookIdListFile to cut into entries.

#include <filesystem>
#include <string>

class ToolListFile {
  public:
    // The content of the file at path. Throws std::runtime_error naming the file when it
    // is missing, a folder, or cannot be opened or read (with the system's reason).
    static std::string read(const std::filesystem::path& path);
};
