#pragma once
// Where the bytes of a production index (.MDX, dBASE IV/5 layout) lie: every offset,
// size and fixed value the engine reads or writes, each written here once. All numbers
// are little-endian; a page is 512 bytes and a file offset is a page number x 512. The
// evidence for each choice is in docs/mdx-format.md.

#include <cstddef>
#include <cstdint>

#include "Date.h"

namespace db {

struct MdxLayout {
    // A production index lies beside its table under the table's name with this extension
    // (in any case: found as FileLookup finds names).
    static constexpr const char* kExtension = ".MDX";

    // Pages and blocks.
    static constexpr std::uint32_t kPage = 512;
    // Pages 0-3 hold the file header and the tag table; tag headers and nodes come after.
    static constexpr std::uint32_t kFirstBlockPage = 4;
    // The block sizes the header can state: whole pages, at least the 1024 bytes a tag
    // header's FOR text needs.
    static constexpr std::uint32_t kMinBlock = 1024;
    static constexpr std::uint32_t kMaxBlock = 32768;

    // The file header (page 0).
    struct FileHeader {
        static constexpr std::size_t kVersion = 0;  // 2: dBASE IV/5; 3: level 7 (not read)
        static constexpr char kVersionIV = 2;
        static constexpr char kVersionLevel7 = 3;
        static constexpr std::size_t kCreated = 1;          // YY-1900, MM, DD
        static constexpr std::size_t kTableName = 4;        // the table's base name, NUL padded
        static constexpr std::size_t kTableNameLength = 8;  // the BDE keeps 8 bytes of it
        static constexpr std::size_t kPagesPerBlock = 20;   // 2 bytes
        static constexpr std::size_t kBlockSize = 22;       // 2 bytes: bytes per block
        static constexpr std::size_t kProduction = 24;      // 1: a production index
        // The tag entries the header states: 48 (0x30) in every index seen, though the
        // tag table holds 47 (see TagTable).
        static constexpr std::size_t kTagSlots = 25;
        static constexpr std::size_t kTagSlotsStated = 48;
        static constexpr std::size_t kTagEntrySize = 26;    // 32 for dBASE IV/5
        static constexpr std::size_t kTagCount = 28;        // 2 bytes: tags in use
        static constexpr std::size_t kTagsPlusOne = 30;     // tags + 1
        static constexpr std::size_t kLanguageDriver = 31;  // the table's byte 29
        static constexpr std::size_t kPageCount = 32;       // 4 bytes: pages the file holds, as
                                                            // the header counts them
        static constexpr std::size_t kFreeBlock = 36;       // 4 bytes: first free block; the free
                                                            // list runs through node bytes 4-7
        static constexpr std::size_t kUpdated = 44;         // YY-1900, MM, DD of the last update
        static constexpr std::size_t kTagFlag = 529;        // 1 ("ought to be 1", TDbf)
    };

    // The tag table: 32-byte entries from byte 544, room for 47 of them before the first
    // block (544 + 47 x 32 = 2048).
    struct TagTable {
        static constexpr std::size_t kStart = 544;
        static constexpr std::size_t kEntrySize = 32;
        static constexpr std::size_t kMaxTags = 47;
        // Entry bytes.
        static constexpr std::size_t kHeaderPage = 0;  // 4 bytes: the tag header's page
        static constexpr std::size_t kName = 4;        // NUL padded
        static constexpr std::size_t kNameLength = 11;
        static constexpr std::size_t kKeyFormat = 15;  // 0x10
        // Left child, right child, parent in the binary tree of the entries by name
        // (1-based, 0: none).
        static constexpr std::size_t kLinks = 16;
        static constexpr std::size_t kReserved = 19;  // 0x02
        static constexpr std::size_t kKeyType = 20;
    };
    static_assert(TagTable::kStart + TagTable::kMaxTags * TagTable::kEntrySize ==
                      std::size_t{kFirstBlockPage} * kPage,
                  "the tag table ends where the first block begins");

    // A tag header: the first page of the tag's header block (and the FOR text further on).
    struct TagHeader {
        static constexpr std::size_t kRoot = 0;       // 4 bytes: the root node's page
        static constexpr std::size_t kPagesUsed = 4;  // 4 bytes: pages the tag's nodes take
        // 0x10, + 0x08 descending, + 0x40 unique.
        static constexpr std::size_t kFlags = 8;
        static constexpr unsigned char kFlagBase = 0x10;
        static constexpr unsigned char kFlagDescending = 0x08;
        static constexpr unsigned char kFlagUnique = 0x40;
        static constexpr std::size_t kKeyType = 9;          // 'C', 'N' or 'D'
        static constexpr std::size_t kLanguageDriver = 11;  // the table's byte 29
        static constexpr std::size_t kKeyLength = 12;       // 2 bytes
        static constexpr std::size_t kMaxKeys = 14;         // 2 bytes: keys a node holds
        static constexpr std::size_t kSecondaryType = 16;   // 2 bytes: 1 for D, else 0
        static constexpr std::size_t kItemLength = 18;      // 2 bytes: bytes per node entry
        static constexpr std::size_t kSerial = 20;          // + 1 for every change
        static constexpr std::size_t kUnique = 23;          // 1 for a unique tag
        static constexpr std::size_t kExpression = 24;      // the key text, NUL-terminated
        static constexpr std::size_t kExpressionLength = 220;
        static constexpr std::size_t kHasFor = 245;     // 1 when the tag has a FOR condition
        static constexpr std::size_t kHasKeys = 246;    // 1 once the tag has keys
        static constexpr std::size_t kFirstLeaf = 248;  // 4 bytes
        static constexpr std::size_t kLastLeaf = 252;   // 4 bytes
        static constexpr std::size_t kCreated = 257;    // YY-1900, MM, DD
        static constexpr std::size_t kFieldKey = 480;   // 1 when the key is one field's name
        // The FOR text, NUL-terminated, within the block's first kMinBlock bytes.
        static constexpr std::size_t kForText = 762;
        static constexpr std::size_t kMaxForLength = kMinBlock - kForText - 1;
    };

    // Keys a tag may have.
    static constexpr std::size_t kMaxNameLength = 10;    // a tag's name
    static constexpr std::size_t kMaxKeyLength = 240;    // a C key
    static constexpr std::size_t kNumberKeyLength = 12;  // an N key (BCD)
    static constexpr std::size_t kDateKeyLength = 8;     // a D key (a double)

    // Writes day as the headers hold a day (kCreated, kUpdated): YY-1900, MM, DD, a byte
    // each.
    static void putDay(char* out, const Date& day) {
        out[0] = static_cast<char>(day.year - 1900);
        out[1] = static_cast<char>(day.month);
        out[2] = static_cast<char>(day.day);
    }

    // A node: one block (see MdxNode).
    struct Node {
        static constexpr std::size_t kCount = 0;    // 4 bytes: keys in the node
        static constexpr std::size_t kLink = 4;     // 4 bytes: a page link
        static constexpr std::size_t kEntries = 8;  // entries of the item length each
        static constexpr std::size_t kPointer = 4;  // an entry's pointer, before its key
    };
};

}  // namespace db
