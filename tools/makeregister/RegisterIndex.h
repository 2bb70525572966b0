#pragma once
// The production index (.MDX) of a generated table, written while the table's records
// are generated: created empty through the engine's MdxIndex, then every record's keys
// (computed by TagKey, as the engine computes them on append) inserted in batches, so
// that a register of millions of records is indexed in seconds and in bounded memory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "MdxIndex.h"
#include "MdxTagDef.h"
#include "TableInfo.h"
#include "TagKey.h"

namespace demo {

class RegisterIndex {
  public:
    // Creates the index at path with tags for a table of layout table (its header as
    // DbfHeader::read gives it); tableBaseName goes into the index's header. The keys of
    // batchRecords records (at least 1) are inserted at a time. Throws
    // std::runtime_error when path exists already, and db::DbError when a tag cannot be
    // created or its key is beyond what TagKey computes (naming the index and the tag).
    RegisterIndex(const std::filesystem::path& path, const std::string& tableBaseName,
                  const db::TableInfo& table, const std::vector<db::MdxTagDef>& tags,
                  std::uint32_t batchRecords);

    // Keys record (its bytes as in the table, delete flag first) as the next record number
    // (1 for the first call). A deleted record keeps its keys, as in dBASE. The keys are
    // inserted in batches; throws db::DbError when a key cannot be made or inserted.
    void add(std::string_view record);
    // Inserts the keys still pending. Call once after the last add().
    void finish();

  private:
    void insertPending();

    std::optional<db::MdxIndex> index_;
    std::vector<db::TagKey> keys_;  // one per tag, in the index's order
    std::vector<db::MdxIndex::TagInsert> pending_;
    std::uint32_t batchRecords_;
    std::uint32_t records_ = 0;
    std::uint32_t pendingRecords_ = 0;
};

}  // namespace demo
