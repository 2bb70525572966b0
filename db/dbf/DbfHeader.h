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
    // naming it for a FoxPro, encrypted, unsupported or damaged table, among them a header
    // length that does not end where the field descriptors do (see checkLength).
    static TableInfo read(File& file, const std::string& name);

    // Little-endian fields of the fixed header part (h holds at least 12 bytes).
    static std::uint32_t recordCount(BytesView h) { return LittleEndian::read32(h, 4); }
    static std::uint16_t headerLength(BytesView h) { return LittleEndian::read16(h, 8); }
    static std::uint16_t recordLength(BytesView h) { return LittleEndian::read16(h, 10); }

  private:
    static void checkVersion(std::uint8_t version, const std::string& name);
    // Reads the field descriptors of header h into info; returns where they end: the
    // offset of the 0x0D terminator, or where h has no room for another descriptor.
    static std::size_t readFields(BytesView h, TableInfo& info, const std::string& name);
    // Refuses a header length (h.size()) that does not end at the fields' end: the byte
    // after the 0x0D terminator, or one byte later for a 0x03 table whose writer left a
    // NUL there, or (level 7) after the field properties that follow the terminator. A
    // header without a terminator must end with its last descriptor or one byte (0x00 or
    // 0x0A) after it, and be followed by a record's delete flag, the 0x1A end mark or the
    // end of the file (next: the byte after the header, if any).
    static void checkLength(BytesView h, const char* next, const TableInfo& info,
                            std::size_t fieldsEnd, const std::string& name);
    // Bytes the level-7 field properties at the start of after take, padded to whole
    // 512-byte blocks as dBASE 7 writes them; 0 when after holds none.
    static std::size_t propertiesLength(BytesView after);
};

}  // namespace db
