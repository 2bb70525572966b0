#include "IndexedSelect.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>

#include "AsciiText.h"
#include "Codepage.h"
#include "DbError.h"
#include "FileLookup.h"
#include "InListMatch.h"
#include "MdxIndex.h"
#include "MdxLayout.h"
#include "MdxSearch.h"
#include "PathText.h"

namespace db {
namespace {

// The first tag of index whose key is column alone, as a C key of the column's width
// with no FOR condition; nullptr when there is none.
const MdxTag* tagOf(const MdxIndex& index, const FieldDef& column) {
    for (const MdxTag& tag : index.tags()) {
        if (tag.keyType == 'C' && tag.forExpression.empty() && tag.keyLength == column.length &&
            AsciiText::equalsIgnoreCase(AsciiText::trim(tag.keyExpression, Padding::Blanks),
                                        column.name))
            return &tag;
    }
    return nullptr;
}

// Whether tag holds one key for every record of its table: a tag without a FOR condition
// keeps every record's key, deleted ones included, except a unique tag, which holds one
// key for each distinct value.
bool keysEveryRecord(const MdxTag& tag) { return !tag.unique && tag.forExpression.empty(); }

// Returns the table's record count once tag (see keysEveryRecord) holds one key per
// record; before is the count read before. Nothing is locked: another program appending
// writes its keys before it counts its records, so keys between the count before the
// walk and the count after it are as many as there are records. Other numbers, and a
// tree caught in the middle of another program's write, are counted again a few times,
// a moment apart, before the index is refused as damaged (the last walk's DbError is
// let through).
std::uint32_t requireKeyPerRecord(DbfTable& table, const MdxIndex& index, const MdxTag& tag,
                                  const std::string& indexName, std::uint32_t before) {
    constexpr int kAttempts = 4;
    std::uint64_t keys = 0;
    std::uint32_t after = 0;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (attempt > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25 << attempt));
            before = table.recordCount();
        }
        try {
            keys = index.countKeys(tag);
        } catch (const DbError&) {
            if (attempt + 1 == kAttempts) throw;
            continue;
        }
        after = table.recordCount();
        if (before <= keys && keys <= after) return after;
    }
    throw DbError(
        "索引 " + indexName + " のタグ " + tag.name + " のキーの数 " + std::to_string(keys) +
        " が表 " + table.fileName() + " のレコード数 " + std::to_string(after) +
        " と一致しません。索引が壊れているため、図書館システムで索引を作り直してください");
}

// Literals past one in this many records of a table of kLargeTable records or more make the
// select scan it instead.
constexpr std::uint32_t kScanShare = 16;
constexpr std::uint32_t kLargeTable = 65536;

// An entry the search found: the record it names and the literal whose keys it holds.
struct Hit {
    std::uint32_t record = 0;
    std::uint32_t literal = 0;
};

}  // namespace

bool IndexedSelect::select(DbfTable& table, const FieldDef& column,
                           const std::vector<Bytes>& literals, ResultSet& result) {
    const TableInfo& info = table.info();
    if (info.level == 7 || !info.productionIndexFlag) return false;
    // A list naming a good share of a large table reads most of it through the index
    // anyway, one record at a time: one pass over the table costs less.
    const std::uint32_t tableRecords = table.recordCount();
    if (tableRecords >= kLargeTable && literals.size() > tableRecords / kScanShare) return false;
    const auto path = FileLookup::findSibling(table.path(), MdxLayout::kExtension);
    if (!path) return false;
    MdxIndex index = MdxIndex::open(*path);
    const MdxTag* tag = tagOf(index, column);
    if (tag == nullptr) return false;
    const std::string indexName = pathText(path->filename());

    // The literals that can match a column, once each, in key order: searched in that
    // order, neighbouring keys share their nodes.
    std::vector<BytesView> keys = InListMatch::literalKeys(literals, column.length);
    if (tag->descending) std::reverse(keys.begin(), keys.end());

    // A value's key is its bytes padded to the key length, with blanks as dBASE pads it,
    // or with NULs as some programs pad a field. Every such key lies between the value
    // padded with NULs and the value padded with blanks; keys in between with other
    // bytes after the value are other values.
    MdxSearch search(index, *tag);
    std::vector<Hit> hits;
    Bytes low;
    Bytes high;
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
        const BytesView key = keys[i];
        low.assign(key);
        low.resize(column.length, '\0');
        high.assign(key);
        high.resize(column.length, ' ');
        const bool searched = search.find(
            tag->descending ? high : low, tag->descending ? low : high,
            [&](BytesView found, std::uint32_t record) {
                if (AsciiText::isBlank(found.substr(key.size()), Padding::BlanksAndNuls))
                    hits.push_back({record, i});
            });
        if (!searched) return false;
    }

    const auto disagree = [&](std::uint32_t record, const std::string& why) {
        return DbError("索引 " + indexName + " のタグ " + tag->name + " が表 " + table.fileName() +
                       " と一致しません (レコード " + std::to_string(record) + why + ")");
    };
    std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
        return a.record != b.record ? a.record < b.record : a.literal < b.literal;
    });
    // Counted after the search: a program appending a record writes its keys before the
    // count, so the count read now holds every record the keys read before can name.
    std::uint32_t count = table.recordCount();
    if (keysEveryRecord(*tag)) count = requireKeyPerRecord(table, index, *tag, indexName, count);
    std::vector<std::uint32_t> records;
    records.reserve(hits.size());
    for (const Hit& hit : hits) {
        if (hit.record == 0 || hit.record > count)
            throw disagree(hit.record, " は表にありません: レコード数 " + std::to_string(count));
        if (records.empty() || records.back() != hit.record) records.push_back(hit.record);
    }
    std::size_t next = 0;  // the first hit of the record visited
    table.readRecords(records, [&](std::uint32_t recno, BytesView record) {
        const BytesView value =
            InListMatch::columnValue(record.substr(column.offset, column.length));
        for (; next < hits.size() && hits[next].record == recno; ++next) {
            const BytesView key = keys[hits[next].literal];
            if (value != key)
                throw disagree(recno, ": 索引のキー " + displayBytes(key) + "、表の " +
                                          displayBytes(column.name) + " " + displayBytes(value));
        }
        if (table.isLive(recno, record))
            result.add(recno, record);
        else
            result.deleted.push_back({recno, Bytes(value), Bytes(record)});
    });
    return true;
}

}  // namespace db
