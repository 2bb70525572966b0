#include "RegisterIndex.h"

#include <algorithm>
#include <stdexcept>

#include "PathText.h"

namespace demo {

RegisterIndex::RegisterIndex(const std::filesystem::path& path, const std::string& tableBaseName,
                             const db::TableInfo& table, const std::vector<db::MdxTagDef>& tags,
                             std::uint32_t batchRecords)
    : batchRecords_(std::max<std::uint32_t>(1, batchRecords)) {
    if (std::filesystem::exists(path))
        throw std::runtime_error(db::pathText(path) + " exists already; not overwriting it");
    db::MdxIndex::create(path, tableBaseName, table.languageDriver, tags);
    index_.emplace(db::MdxIndex::openForUpdate(path));
    const std::string fileName = db::pathText(path.filename());
    for (const db::MdxTag& tag : index_->tags()) {
        keys_.push_back(db::TagKey::compile(tag, table, fileName));
        pending_.push_back({tag.name, {}});
    }
}

void RegisterIndex::add(std::string_view record) {
    ++records_;
    for (std::size_t t = 0; t < keys_.size(); ++t) {
        std::optional<db::Bytes> key = keys_[t].key(record, records_);
        if (key) pending_[t].entries.push_back({std::move(*key), records_});
    }
    if (++pendingRecords_ == batchRecords_) insertPending();
}

void RegisterIndex::finish() { insertPending(); }

void RegisterIndex::insertPending() {
    if (pendingRecords_ == 0) return;
    // One tag at a time: only one tag's planned pages are held at once.
    std::vector<db::MdxIndex::TagInsert> one(1);
    for (db::MdxIndex::TagInsert& insert : pending_) {
        one[0] = std::move(insert);
        index_->apply(index_->planInsert(one));
        insert = std::move(one[0]);
        insert.entries.clear();
    }
    pendingRecords_ = 0;
}

}  // namespace demo
