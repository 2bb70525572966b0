#pragma once
// The key an index tag holds for a record, computed as dBASE computes it, and whether
// the tag's FOR condition takes the record at all. The tag is given by its
// KeyDescription, whatever index file holds it.
//
// A tag is compiled before anything is written: one whose key or FOR expression is
// beyond what KeyExpression evaluates, or whose key dBASE might store differently, is
// refused then, naming the index, the tag and the expression.

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"
#include "IndexKey.h"
#include "KeyDescription.h"
#include "KeyExpression.h"
#include "TableInfo.h"

namespace db {

class TagKey {
  public:
    // Compiles tag for records of table; indexFileName names the index in messages.
    // Throws DbError "索引 F のタグ T の式 \"E\" は扱えません: <why>" (for the FOR
    // condition "... の FOR 条件の式 ...") when an expression cannot be evaluated, the
    // key expression's type is not the tag's key type (C, N, D) or the FOR condition is
    // not logical, a C expression's width differs from tag.keyLength, or an N key is not
    // one N field without decimals: the only numeric key whose digit count has been
    // checked against keys dBASE and other programs wrote (see IndexKey::DigitCount).
    static TagKey compile(const KeyDescription& tag, const TableInfo& table,
                          const std::string& indexFileName);

    // The tag.keyLength key bytes for record (delete flag first), record number recno of
    // the table, as the tag stores them, or nullopt when the FOR condition is false for
    // it. Throws DbError naming the index, tag and expression when the record's values
    // cannot be evaluated (see KeyExpression::evaluate), and for a blank date in a D key:
    // what dBASE stores for one has not been found (other writers differ), so no key is
    // made up for it. A FOR condition such as .NOT. EMPTY(DAY) that leaves blank dates
    // out makes no key for them and is taken.
    std::optional<Bytes> key(BytesView record, std::uint32_t recno) const;

    // Makes N keys with form's digit count from now on: the form the tag's existing
    // keys use (a new TagKey uses dBASE's, DigitCount::FieldWidth). Nothing for other
    // key types.
    void useDigitCount(IndexKey::DigitCount form) { digitForm_ = form; }
    // For an N tag, the width of its field (what DigitCount::FieldWidth writes); 0 for
    // other key types.
    int fieldWidth() const { return fieldWidth_; }

    // Whether the FOR condition calls DELETED(), so that marking a record deleted may
    // take it out of the tag.
    bool dependsOnDeleted() const { return forCondition_ && forCondition_->usesDeleted(); }

    const KeyDescription& tag() const { return tag_; }

  private:
    TagKey(KeyDescription tag, std::string prefix, KeyExpression key,
           std::optional<KeyExpression> forCondition, int fieldWidth)
        : tag_(std::move(tag)),
          prefix_(std::move(prefix)),
          key_(std::move(key)),
          forCondition_(std::move(forCondition)),
          fieldWidth_(fieldWidth) {}

    KeyDescription tag_;
    std::string prefix_;  // "索引 F のタグ T の"
    KeyExpression key_;
    std::optional<KeyExpression> forCondition_;
    int fieldWidth_ = 0;  // N keys: the keyed field's width
    IndexKey::DigitCount digitForm_ = IndexKey::DigitCount::FieldWidth;
};

}  // namespace db
