#pragma once
// Reads and checks the header of a dBASE table (levels III+, IV, 5 and 7): version byte,
// lengths, field descriptors and language driver.

#include <cstdint>
#include <string>

#include "Bytes.h"
#include "File.h"
#include "LittleEndian.h"
#include "TableInfo.h"

namespace db {

class DbfHeader {
  public:
    // Reads the header of file. name is the table's file name for messages. Throws DbError
    // naming it for a FoxPro, encrypted, unsupported or damaged table.
    static TableInfo read(File& file, const std::string& name);

    // Little-endian fields of the fixed header part (h holds at least 12 bytes).
    static std::uint32_t recordCount(BytesView h) { return LittleEndian::read32(h, 4); }
    static std::uint16_t headerLength(BytesView h) { return LittleEndian::read16(h, 8); }
    static std::uint16_t recordLength(BytesView h) { return LittleEndian::read16(h, 10); }

  private:
    static void checkVersion(std::uint8_t version, const std::string& name);
    static void readFields(BytesView h, TableInfo& info, const std::string& name);
};

}  // namespace db
