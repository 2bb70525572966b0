#pragma once
// What a table's header says, as DbfHeader::read reads it (for DbfTable::open).

#include <cstdint>
#include <string>
#include <vector>

#include "FieldDef.h"

namespace db {

struct TableInfo {
    std::uint8_t version = 0;  // header byte 0 (0x03, 0x83, 0x8B, 0x04, 0x8C)
    int level = 0;  // 3 (0x83, or 0x03 without a language driver), 5 (0x8B, 0x03 with one) or 7
    std::uint8_t languageDriver = 0;  // header byte 29
    std::string languageDriverName;   // level 7 bytes 32-63, without padding
    std::string codepage;  // "cp932", "cp1252", ... ; "cp932" when the table does not say
    std::uint16_t headerLength = 0;
    std::uint16_t recordLength = 0;
    bool productionIndexFlag = false;  // header byte 28
    std::vector<FieldDef> fields;
};

}  // namespace db
