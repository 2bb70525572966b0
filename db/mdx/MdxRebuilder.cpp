#include "MdxRebuilder.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "ByteRangeLock.h"
#include "DbError.h"
#include "File.h"
#include "KeyOrder.h"
#include "MdxIndex.h"
#include "MdxUndoLog.h"
#include "PathText.h"
#include "TagKey.h"

namespace db {
namespace {

// Entries inserted into the new index at a time: the planned blocks of one insert stay
// a few megabytes.
constexpr std::size_t kInsertChunk = 65536;

// One tag's keys for every record it takes, in the tag's order, kept flat: a table of
// millions of records has millions of keys per tag.
struct TagEntries {
    std::size_t keyLength = 0;
    Bytes keys;
    std::vector<std::uint32_t> records;
    std::vector<std::uint32_t> order;  // positions, sorted

    BytesView key(std::uint32_t i) const {
        return BytesView(keys).substr(std::size_t{i} * keyLength, keyLength);
    }
};

// Sorts entries into the tag's order; a unique tag keeps the first record of each key.
void sortForTag(const MdxTag& tag, TagEntries& entries) {
    entries.order.resize(entries.records.size());
    for (std::uint32_t i = 0; i < entries.order.size(); ++i) entries.order[i] = i;
    std::sort(entries.order.begin(), entries.order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return KeyOrder::compareEntries(tag, entries.key(a), entries.records[a], entries.key(b),
                                        entries.records[b]) < 0;
    });
    if (!tag.unique) return;
    const auto last = std::unique(
        entries.order.begin(), entries.order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return KeyOrder::compare(tag, entries.key(a), entries.key(b)) == 0;
        });
    entries.order.erase(last, entries.order.end());
}

MdxTagDef definitionOf(const MdxTag& tag) {
    return {tag.name,      tag.keyExpression, tag.forExpression, tag.keyType,
            tag.keyLength, tag.unique,        tag.descending};
}

// Writes the new index at path: created empty, then each tag's entries in its order.
void writeIndex(const std::filesystem::path& path, const std::string& tableBaseName,
                std::uint8_t languageDriver, std::uint32_t blockSize,
                const std::vector<MdxTag>& tags, const std::vector<TagEntries>& entries) {
    std::vector<MdxTagDef> defs;
    defs.reserve(tags.size());
    for (const MdxTag& tag : tags) defs.push_back(definitionOf(tag));
    MdxIndex::create(path, tableBaseName, languageDriver, defs, blockSize);
    MdxIndex index = MdxIndex::openForUpdate(path);
    std::vector<MdxIndex::TagInsert> one(1);
    for (std::size_t t = 0; t < tags.size(); ++t) {
        const TagEntries& tagEntries = entries[t];
        for (std::size_t from = 0; from < tagEntries.order.size(); from += kInsertChunk) {
            const std::size_t to = std::min(tagEntries.order.size(), from + kInsertChunk);
            one[0].tagName = tags[t].name;
            one[0].entries.clear();
            for (std::size_t i = from; i < to; ++i) {
                const std::uint32_t at = tagEntries.order[i];
                one[0].entries.push_back({Bytes(tagEntries.key(at)), tagEntries.records[at]});
            }
            index.apply(index.planInsert(one));
        }
    }
}

}  // namespace

MdxRebuilder::Result MdxRebuilder::rebuild(const std::filesystem::path& path,
                                           const TableInfo& table, const std::string& tableName,
                                           const ScanRecords& scan) {
    FileSystem& fs = FileSystem::current();
    const std::string name = pathText(path.filename());
    std::unique_ptr<File> locked = fs.open(path, FileSystem::Mode::ReadWrite);
    std::optional<ByteRangeLock> lock;
    lock.emplace(*locked, ByteRangeLock::kHeaderLock, 1,
                 "表 " + tableName + " の索引 " + name + " は他の利用者が更新中です");

    // Everything that can refuse comes before the first write: the tags read and compiled,
    // every key made.
    std::optional<MdxIndex> old;
    old.emplace(MdxIndex::open(path));
    const std::vector<MdxTag> tags = old->tags();
    const std::uint32_t blockSize = old->blockSize();
    std::vector<TagKey> keys;
    keys.reserve(tags.size());
    for (const MdxTag& tag : tags) keys.push_back(TagKey::compile(tag, table, name));
    std::vector<TagEntries> entries(tags.size());
    for (std::size_t t = 0; t < tags.size(); ++t) entries[t].keyLength = tags[t].keyLength;
    scan([&](std::uint32_t recno, BytesView record) {
        for (std::size_t t = 0; t < keys.size(); ++t) {
            const std::optional<Bytes> key = keys[t].key(record, recno);
            if (!key) continue;
            entries[t].keys += *key;
            entries[t].records.push_back(recno);
        }
        return true;
    });
    Result result;
    for (std::size_t t = 0; t < tags.size(); ++t) {
        sortForTag(tags[t], entries[t]);
        result.tagKeys.emplace_back(tags[t].name, entries[t].order.size());
    }

    std::filesystem::path fresh = path;
    fresh += ".new";
    try {
        writeIndex(fresh, pathText(path.stem()), table.languageDriver, blockSize, tags, entries);
        // The old index is let go before the rename: on Windows a file open here cannot be
        // renamed over. The table's append locks, held by the caller, still keep every
        // other appender out.
        old.reset();
        lock.reset();
        locked.reset();
        fs.replace(fresh, path);
    } catch (const DbError& e) {
        try {
            fs.remove(fresh);
        } catch (const DbError& left) {
            throw DbError(std::string(e.what()) + " (" + left.what() + ")");
        }
        throw;
    }
    fs.syncFolder(path.parent_path());

    const MdxUndoLog undo(path);
    if (undo.exists()) {
        undo.remove();
        result.undoLogRemoved = true;
    }
    return result;
}

}  // namespace db
