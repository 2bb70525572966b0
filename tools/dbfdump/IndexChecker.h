#pragma once
// dbfdump --check-index: checks a table's production index (the .MDX of the same name
// beside it) against the table, for support staff: the structure of every tag's tree
// (MdxIndex::check), and every key of every tag against its record.
//
// A tag holds, for each counted record (deleted ones included) its FOR condition takes,
// exactly one entry, with the key TagKey computes for the record; a unique tag only for
// the first record of each key. Every entry found otherwise is a disagreement: a key other
// than the record's, a record number outside the table, a record the FOR condition does not
// take, a second entry for a record, a later record of a unique key, and a record's key
// missing. The table is read once (TableFile::scan); each tag's expected keys are kept by
// record number (about key length + 5 bytes a record and tag) and its entries read in tree
// order are looked up there, so a key out of place is named once, for its record, however
// far from its place it lies.

#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "Bytes.h"
#include "MdxIndex.h"
#include "TableFile.h"

class IndexChecker {
  public:
    struct Outcome {
        std::uint64_t disagreements = 0;  // problems of structure and of keys
        std::uint64_t uncheckedTags = 0;  // tags whose keys the engine cannot compute
        bool passed() const { return disagreements == 0 && uncheckedTags == 0; }
    };

    // Checks the production index of the table at table and writes to out a line per tag
    // (its entries, and whether they agree), a line per disagreement naming the tag, the
    // record and the key expected and found, and a last line saying whether the index
    // agrees with the table. A tag TagKey refuses is named as not checkable and the other
    // tags are checked. Throws db::DbError when the table or the index's headers cannot be
    // read (no index beside the table, a damaged table or file header).
    static Outcome check(const std::filesystem::path& table, std::ostream& out);

  private:
    struct TagCheck;  // one tag's expected keys, by record, and what its check found

    IndexChecker(const std::filesystem::path& table, std::ostream& out);
    ~IndexChecker();
    IndexChecker(const IndexChecker&) = delete;
    IndexChecker& operator=(const IndexChecker&) = delete;

    Outcome run();
    void compileTags();
    // Gives an N tag's key (check.key) the digit count form of the keys the tag holds.
    void adoptDigitCount(TagCheck& check);
    // Computes every record's key for every tag that can be checked, in one read.
    void readTable();
    static void keyRecord(TagCheck& check, std::uint32_t recno, db::BytesView record);
    void checkTag(TagCheck& check);
    void checkEntry(TagCheck& check, std::vector<bool>& seen, const db::MdxIndex::LeafEntry& e,
                    const std::string& prefix);
    std::string text(const TagCheck& check, db::BytesView key) const;
    void disagree(TagCheck& check, const std::string& prefix, const std::string& what);
    void verdict();

    std::ostream& out_;
    db::TableFile table_;
    std::filesystem::path indexPath_;
    db::MdxIndex index_;
    std::string indexName_;
    std::uint32_t records_ = 0;
    std::vector<bool> deleted_;
    std::vector<std::unique_ptr<TagCheck>> checks_;
    Outcome outcome_;
};
