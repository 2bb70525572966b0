#pragma once
// Writes a new, empty production index (.MDX) in the dBASE IV layout. MdxIndex::create
// is its public face.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "MdxTagDef.h"

namespace db {

class MdxCreator {
  public:
    // See MdxIndex::create.
    static void write(const std::filesystem::path& path, const std::string& tableBaseName,
                      std::uint8_t languageDriver, const std::vector<MdxTagDef>& tags,
                      std::uint32_t blockSize);
};

}  // namespace db
