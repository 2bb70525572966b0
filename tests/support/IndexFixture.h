#pragma once
// Production indexes for tests: one written for a table's records, as another program
// would have left it, and the check that an index holds exactly what its table says.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "IndexKey.h"
#include "MdxIndex.h"
#include "MdxTagDef.h"

namespace testsupport {

// What a tag holds of entries: all of them in the tag's order (key, then record number),
// and in a unique tag only the first entry of each key.
std::vector<db::MdxIndex::Entry> asTagHolds(const db::MdxTag& tag,
                                            std::vector<db::MdxIndex::Entry> entries);

// Writes TABLE.MDX beside table (replacing one) with tags in blocks of blockSize bytes,
// holding the key of every counted record (deleted ones included) in every tag whose FOR
// condition takes it, and sets the table's header byte 28.
void writeProductionIndex(const std::filesystem::path& table,
                          const std::vector<db::MdxTagDef>& tags, std::uint32_t blockSize = 1024);

// The entries tag should hold for the records of table (as expectIndexMatchesTable
// expects them), in the tag's order.
std::vector<db::MdxIndex::Entry> expectedEntries(const std::filesystem::path& table,
                                                 const db::MdxTag& tag);

// Expects the production index beside table to hold, in every tag, exactly one entry for
// each counted record the tag's FOR condition takes (a unique tag: only the first record
// of each key), with the key TagKey makes (N keys with numberForm's digit count), in the
// tag's order; its structure to pass MdxIndex::check(); and no undo log left beside it.
void expectIndexMatchesTable(
    const std::filesystem::path& table,
    db::IndexKey::DigitCount numberForm = db::IndexKey::DigitCount::FieldWidth);

}  // namespace testsupport
