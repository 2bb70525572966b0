#include "IndexFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "DbfBuilder.h"
#include "DbfTable.h"
#include "FileLookup.h"
#include "KeyOrder.h"
#include "MdxIndex.h"
#include "TagKey.h"

namespace testsupport {
namespace {

using Entry = db::MdxIndex::Entry;

// The entries the tag should hold for the table's records, in the tag's order.
std::vector<Entry> expectedEntries(
    db::DbfTable& table, const db::MdxTag& tag, const std::string& indexName,
    db::IndexKey::DigitCount numberForm = db::IndexKey::DigitCount::FieldWidth) {
    db::TagKey key = db::TagKey::compile(tag, table.info(), indexName);
    key.useDigitCount(numberForm);
    std::vector<Entry> entries;
    const std::uint32_t count = table.recordCount();
    for (std::uint32_t r = 1; r <= count; ++r) {
        auto k = key.key(table.readRecord(r), r);
        if (k) entries.push_back({std::move(*k), r});
    }
    return asTagHolds(tag, std::move(entries));
}

std::string listing(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) out += std::to_string(e.record) + " " + e.key + "\n";
    return out;
}

}  // namespace

std::vector<Entry> asTagHolds(const db::MdxTag& tag, std::vector<Entry> entries) {
    std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        return db::KeyOrder::compareEntries(tag, a.key, a.record, b.key, b.record) < 0;
    });
    if (!tag.unique) return entries;
    std::vector<Entry> kept;
    for (auto& e : entries)
        if (kept.empty() || db::KeyOrder::compare(tag, kept.back().key, e.key) != 0)
            kept.push_back(std::move(e));
    return kept;
}

std::vector<Entry> expectedEntries(const std::filesystem::path& table, const db::MdxTag& tag) {
    const auto t = db::DbfTable::open(table.parent_path(), table.filename().string(),
                                      db::DbfTable::Access::ReadOnly);
    const auto mdx = db::FileLookup::findSibling(table, ".MDX");
    return expectedEntries(*t, tag, mdx ? mdx->filename().string() : "");
}

void writeProductionIndex(const std::filesystem::path& table,
                          const std::vector<db::MdxTagDef>& tags, std::uint32_t blockSize) {
    std::string bytes = readFileBytes(table);
    // Set before the table is opened below, so that t reads the header with the flag in it. The
    // file must hold at least 29 bytes.
    bytes[28] = 1;
    writeFileBytes(table, bytes);
    const auto mdx = std::filesystem::path(table).replace_extension(".MDX");
    const auto t = db::DbfTable::open(table.parent_path(), table.filename().string(),
                                      db::DbfTable::Access::ReadOnly);
    db::MdxIndex::create(mdx, table.stem().string(), t->info().languageDriver, tags, blockSize);
    db::MdxIndex index = db::MdxIndex::openForUpdate(mdx);
    // create() was given definitions only. The keys come from the tags as read back from the new
    // index, and one plan covers them all.
    std::vector<db::MdxIndex::TagInsert> inserts;
    for (const db::MdxTag& tag : index.tags())
        inserts.push_back({tag.name, expectedEntries(*t, tag, mdx.filename().string())});
    index.apply(index.planInsert(inserts));
}

void expectIndexMatchesTable(const std::filesystem::path& table,
                             db::IndexKey::DigitCount numberForm) {
    const auto mdx = db::FileLookup::findSibling(table, ".MDX");
    ASSERT_TRUE(mdx.has_value()) << "no index beside " << table;
    const auto t = db::DbfTable::open(table.parent_path(), table.filename().string(),
                                      db::DbfTable::Access::ReadOnly);
    db::MdxIndex index = db::MdxIndex::open(*mdx);
    for (const db::MdxTag& tag : index.tags()) {
        SCOPED_TRACE("tag " + tag.name);
        EXPECT_EQ(listing(index.entries(tag)),
                  listing(expectedEntries(*t, tag, mdx->filename().string(), numberForm)));
    }
    std::string problems;
    for (const std::string& p : index.check()) problems += p + "\n";
    EXPECT_EQ(problems, "");
    auto undo = *mdx;
    undo += ".UNDO";
    EXPECT_FALSE(std::filesystem::exists(undo)) << "undo log left: " << undo;
}

}  // namespace testsupport
