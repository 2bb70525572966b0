#include "IndexChecker.h"

#include <cstdio>
#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include "AsciiText.h"
#include "Codepage.h"
#include "DbError.h"
#include "MdxIndex.h"
#include "MdxLayout.h"
#include "PathText.h"
#include "ProductionIndex.h"
#include "ProductionIndexFile.h"
#include "TableFile.h"
#include "TagKey.h"

namespace {

// What a record is to a tag, beside the slot of its key.
constexpr std::uint32_t kNotTaken = std::numeric_limits<std::uint32_t>::max();  // FOR false
constexpr std::uint32_t kUnknown = kNotTaken - 1;  // its key could not be computed

}  // namespace

struct IndexChecker::TagCheck {
    const db::MdxTag* tag = nullptr;
    std::optional<db::TagKey> key;  // nullopt: the engine cannot compute the tag's keys
    std::string refusal;
    std::vector<std::uint32_t> slotOf;  // record number -> slot, kNotTaken or kUnknown
    db::Bytes keys;                     // each slot's key, keyLength bytes
    std::vector<std::uint32_t> recordOf;
    // Unique tags: the first record of each slot's key (the one record the tag holds).
    std::vector<std::uint32_t> firstOf;
    std::unordered_map<db::Bytes, std::uint32_t> firstOfKey;
    std::vector<std::pair<std::uint32_t, std::string>> unevaluated;  // record, why
    std::uint64_t disagreements = 0;
    bool mixedDigitCounts = false;  // an N tag whose first and last leaves mix key forms

    db::BytesView keyOf(std::uint32_t slot) const {
        return db::BytesView(keys).substr(std::size_t{slot} * tag->keyLength, tag->keyLength);
    }
    bool expected(std::uint32_t slot) const {
        return !tag->unique || firstOf[slot] == recordOf[slot];
    }
};

namespace {

std::string hexOf(db::BytesView bytes) {
    std::string out;
    for (const char c : bytes) {
        char two[4];
        std::snprintf(two, sizeof two, "%s%02x", out.empty() ? "" : " ",
                      static_cast<unsigned>(static_cast<unsigned char>(c)));
        out += two;
    }
    return out;
}

// A key as a person reads it: C as text decoded from the table's code page (trailing
// blanks dropped, in quotes), N as its number, D as its day; a key of a length its type
// does not have as its bytes.
std::string keyText(const db::MdxTag& tag, db::BytesView key, const std::string& codepage) {
    if (tag.keyType == 'C')
        return "\"" + db::toUtf8(db::AsciiText::trimRight(key, db::Padding::Blanks), codepage) +
               "\"";
    const std::size_t length =
        tag.keyType == 'N' ? db::MdxLayout::kNumberKeyLength : db::MdxLayout::kDateKeyLength;
    if (key.size() != length) return hexOf(key);
    return db::MdxIndex::keyText(tag, key);
}

// Two keys as a person tells them apart: with their bytes when their texts are the same.
std::pair<std::string, std::string> keyTexts(const db::MdxTag& tag, db::BytesView a,
                                             db::BytesView b, const std::string& codepage) {
    std::string ta = keyText(tag, a, codepage);
    std::string tb = keyText(tag, b, codepage);
    if (ta == tb) {
        ta += " (" + hexOf(a) + ")";
        tb += " (" + hexOf(b) + ")";
    }
    return {ta, tb};
}

}  // namespace

IndexChecker::IndexChecker(const std::filesystem::path& table, std::ostream& out)
    : out_(out),
      table_(table.parent_path().empty() ? std::filesystem::path(".") : table.parent_path(),
             db::pathText(table.filename()), db::TableFile::Access::ReadOnly),
      indexPath_(ProductionIndexFile::of(table)),
      index_(db::MdxIndex::open(indexPath_)),
      indexName_(db::pathText(indexPath_.filename())) {}

IndexChecker::~IndexChecker() = default;

IndexChecker::Outcome IndexChecker::check(const std::filesystem::path& table, std::ostream& out) {
    return IndexChecker(table, out).run();
}

IndexChecker::Outcome IndexChecker::run() {
    const db::TableFile::RecordsInFile records = table_.recordsInFile();
    table_.checkWhole(records);
    records_ = records.counted;
    out_ << "表 " << table_.fileName() << " (レコード " << records_ << " 件) と索引 " << indexName_
         << " (タグ " << index_.tags().size() << " 個) を照らし合わせます\n";
    for (const std::string& problem : index_.check()) {
        out_ << "  索引の構造: " << problem << "\n";
        ++outcome_.disagreements;
    }
    compileTags();
    readTable();
    for (const auto& check : checks_) checkTag(*check);
    verdict();
    return outcome_;
}

void IndexChecker::compileTags() {
    for (const db::MdxTag& tag : index_.tags()) {
        auto check = std::make_unique<TagCheck>();
        check->tag = &tag;
        try {
            check->key.emplace(db::TagKey::compile(tag, table_.info(), indexName_));
            adoptDigitCount(*check);
            check->slotOf.assign(std::size_t{records_} + 1, kNotTaken);
        } catch (const db::DbError& e) {
            check->refusal = e.what();
        }
        checks_.push_back(std::move(check));
    }
}

void IndexChecker::adoptDigitCount(TagCheck& check) {
    // A numeric tag's keys are checked in the byte form the tag holds them in, as the
    // engine appends to it; a tag whose keys mix forms is named once.
    if (check.tag->keyType != 'N') return;
    const auto form = db::ProductionIndex::digitCountOf(index_, *check.tag, *check.key);
    if (form)
        check.key->useDigitCount(*form);
    else
        check.mixedDigitCounts = true;
}

void IndexChecker::readTable() {
    deleted_.assign(std::size_t{records_} + 1, false);
    table_.scanFirst(records_, [&](std::uint32_t recno, db::BytesView record) {
        deleted_[recno] = db::TableFile::isDeleted(record);
        for (const auto& check : checks_)
            if (check->key) keyRecord(*check, recno, record);
        return true;
    });
}

void IndexChecker::keyRecord(TagCheck& check, std::uint32_t recno, db::BytesView record) {
    std::optional<db::Bytes> key;
    try {
        key = check.key->key(record, recno);
    } catch (const db::DbError& e) {
        check.slotOf[recno] = kUnknown;
        check.unevaluated.emplace_back(recno, e.what());
        return;
    }
    if (!key) return;
    const auto slot = static_cast<std::uint32_t>(check.recordOf.size());
    check.slotOf[recno] = slot;
    check.recordOf.push_back(recno);
    check.keys += *key;
    if (check.tag->unique)
        check.firstOf.push_back(check.firstOfKey.try_emplace(std::move(*key), recno).first->second);
}

void IndexChecker::checkTag(TagCheck& check) {
    const std::string prefix = "  タグ " + check.tag->name + ": ";
    if (!check.key) {
        out_ << prefix << "調べられません: " << check.refusal << "\n";
        ++outcome_.uncheckedTags;
        return;
    }
    if (check.mixedDigitCounts)
        disagree(check, prefix,
                 "数値キーの桁数 (キーの 2 バイト目) の書き方が違うキーが混じっています "
                 "(最初と最後の葉のキー)");
    for (const auto& [recno, why] : check.unevaluated)
        disagree(check, prefix,
                 "レコード " + std::to_string(recno) + " のキーを計算できません: " + why);
    std::vector<bool> seen(check.recordOf.size(), false);
    std::uint64_t entries = 0;
    bool whole = true;
    try {
        index_.forEachEntry(*check.tag, [&](const db::MdxIndex::LeafEntry& e) {
            ++entries;
            checkEntry(check, seen, e, prefix);
        });
    } catch (const db::DbError& e) {
        disagree(check, prefix, std::string("キーを読み終えられません: ") + e.what());
        whole = false;
    }
    // Keys past a tree that could not be read whole are not named missing one by one.
    for (std::uint32_t slot = 0; whole && slot < seen.size(); ++slot) {
        if (seen[slot] || !check.expected(slot)) continue;
        disagree(check, prefix,
                 "レコード " + std::to_string(check.recordOf[slot]) + " のキー " +
                     text(check, check.keyOf(slot)) + " が索引にありません");
    }
    out_ << prefix << "キー " << entries << " 件、";
    if (check.disagreements == 0)
        out_ << "表と一致しています\n";
    else
        out_ << "表と " << check.disagreements << " 件食い違っています\n";
    outcome_.disagreements += check.disagreements;
}

void IndexChecker::checkEntry(TagCheck& check, std::vector<bool>& seen,
                              const db::MdxIndex::LeafEntry& e, const std::string& prefix) {
    const std::string record = "レコード " + std::to_string(e.record);
    const std::string where =
        " (ページ " + std::to_string(e.page) + " の " + std::to_string(e.slot + 1) + " 番目)";
    if (e.record == 0 || e.record > records_) {
        disagree(check, prefix,
                 "キー " + text(check, e.key) + " のレコード番号 " + std::to_string(e.record) +
                     " が表のレコード (1 から " + std::to_string(records_) + ") の外です" + where);
        return;
    }
    const std::uint32_t slot = check.slotOf[e.record];
    if (slot == kUnknown) return;  // reported with the reason its key is unknown
    if (slot == kNotTaken) {
        disagree(check, prefix,
                 record + (deleted_[e.record] ? " (削除済み)" : "") + " は FOR 条件 (" +
                     check.tag->forExpression + ") に当たらないのにキー " + text(check, e.key) +
                     " があります" + where);
        return;
    }
    if (!check.expected(slot)) {
        disagree(check, prefix,
                 record + " のキー " + text(check, e.key) +
                     " は一意のタグに入りません (同じキーのレコード " +
                     std::to_string(check.firstOf[slot]) + " が先にあります)" + where);
        return;
    }
    if (seen[slot]) {
        disagree(check, prefix,
                 record + " のキーが二つ以上あります (" + text(check, e.key) + ")" + where);
        return;
    }
    seen[slot] = true;
    const db::BytesView want = check.keyOf(slot);
    if (e.key == want) return;
    const auto [wanted, found] = keyTexts(*check.tag, want, e.key, table_.info().codepage);
    disagree(check, prefix,
             record + " のキーが違います: 表からは " + wanted + "、索引では " + found + where);
}

std::string IndexChecker::text(const TagCheck& check, db::BytesView key) const {
    return keyText(*check.tag, key, table_.info().codepage);
}

void IndexChecker::disagree(TagCheck& check, const std::string& prefix, const std::string& what) {
    out_ << prefix << what << "\n";
    ++check.disagreements;
}

void IndexChecker::verdict() {
    out_ << "索引 " << indexName_;
    if (outcome_.disagreements != 0)
        out_ << " は表 " << table_.fileName() << " と " << outcome_.disagreements
             << " 件食い違っています";
    else
        out_ << (outcome_.uncheckedTags != 0 ? " の調べたタグは表 " : " は表 ") << table_.fileName()
             << " と一致しています";
    if (outcome_.uncheckedTags != 0)
        out_ << " (調べられないタグ " << outcome_.uncheckedTags << " 個)";
    out_ << "\n";
}
