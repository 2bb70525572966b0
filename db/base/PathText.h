#pragma once
// A path as UTF-8 text, for messages: every message of the engine is UTF-8, while
// path::string() gives the system's narrow code page on Windows (and throws for a
// character it cannot hold).

#include <filesystem>
#include <string>

namespace db {

inline std::string pathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace db
