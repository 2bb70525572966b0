#pragma once
// One column of a dBASE table as its header declares it.

#include <cstdint>
#include <string>

namespace db {

struct FieldDef {
    std::string name;           // as stored (ASCII, upper case at levels 3-5); no NUL padding
    char type = 'C';            // dBASE type letter: C N F L D M B G, level 7 also I + O @
    std::uint8_t length = 0;    // width in bytes
    std::uint8_t decimals = 0;  // decimal count (N, F)
    std::uint32_t offset = 0;   // byte offset inside the record; the delete flag is byte 0

    // The type and width for messages: "C(10)", "N(12,2)".
    std::string typeText() const {
        // Appended piece by piece: GCC 12 at -O3 warns falsely (-Wrestrict) about
        // "literal" + std::string.
        std::string text(1, type);
        text += '(';
        text += std::to_string(length);
        if (decimals != 0) {
            text += ',';
            text += std::to_string(decimals);
        }
        return text + ")";
    }

    // True for M, B and G: the record holds a block number into the memo file.
    bool isMemoType() const { return type == 'M' || type == 'B' || type == 'G'; }
};

}  // namespace db
