#pragma once
// Plans inserts into the B-trees of a production index (.MDX) in memory: reads the nodes
// on the paths the new entries walk, inserts, splits and grows roots in copies of the
// blocks, and hands back the before and after images of every page range that changes.
// It plans the removal of entries too, and entries given back at their place among equal
// keys (a record deleted or recalled under a tag whose FOR condition uses DELETED()), in
// the same blocks, so that one plan holds both. MdxIndex::planInsert and planChange are
// its public faces.
//
// The trees it plans on and leaves behind (see MdxNode for a node's bytes):
// - a leaf holds (key, record) entries in the tag's entry order (KeyOrder: key, then
//   record number); a unique tag holds each key once;
// - an inner node of n keys has n + 1 children; its key i is the last key of child i's
//   subtree, and child i + 1 holds keys not before it; the last child has no key;
// - every leaf lies at the same depth;
// - a removal takes the entry out of its leaf; a leaf left empty is unlinked from its
//   parent (its block stays in the file, counted, but no node points at it), and so is
//   a parent left without children; an inner node left without keys keeps its one
//   child; a root left without children becomes an empty leaf (docs/mdx-format.md,
//   "Removing a key");
// - the header counts every block (file header bytes 32-35); a new block is taken at
//   that count, never from the free list, and the tag header's pages-used counter grows
//   by each block its tag takes.
// Nothing is written: the file is read once per block, and a block changed by one entry
// is changed again in memory by the next.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "Bytes.h"
#include "File.h"
#include "MdxChanges.h"
#include "MdxIndex.h"
#include "MdxTag.h"

namespace db {

class MdxInsertPlanner {
  public:
    // tags: every tag of the file as just read; fileName names the file in messages;
    // limit: the records a leaf on a walked path may name (see MdxIndex::RecordLimit).
    // Reads the file header. Throws DbError for a header whose page counts do not fit the
    // file.
    MdxInsertPlanner(File& file, std::string fileName, std::uint32_t blockSize,
                     const std::vector<MdxTag>& tags, MdxIndex::RecordLimit limit);

    // Plans entries into tag (one of the tags given above). Throws DbError naming the file
    // and the tag (see MdxIndex::planInsert).
    void insert(const MdxTag& tag, const std::vector<MdxIndex::Entry>& entries);
    // Plans the removal of each entry (key and record) tag holds, and then the addition of
    // each added entry it does not hold, at its place in entry order whatever records
    // follow it (a unique tag skips a key it holds). Entries absent from removed, or
    // present in added, are skipped: planning a change again once part of it is written
    // comes to the same tree. Throws DbError as insert() does.
    void change(const MdxTag& tag, const std::vector<MdxIndex::Entry>& removed,
                const std::vector<MdxIndex::Entry>& added);

    // The planned page writes, in ascending page order; empty when nothing was inserted.
    // Throws DbError when two of them would overlap (pages of a damaged file).
    MdxChanges finish();

  private:
    // A node block as planned: read from the file once (and checked then), or new.
    struct Block {
        Bytes data;          // the block as it will be written
        Bytes before;        // the block as the file holds it, kept when first changed; empty for
                             // a new block (past the pages the header counted)
        bool dirty = false;  // to be written
    };
    // The first page of a tag's header block, before and as planned.
    struct TagHeader {
        const MdxTag* tag = nullptr;
        Bytes before;
        Bytes after;
        bool changed = false;  // an entry was added: the header is written, its serial + 1
    };
    // One inner node on the path from the root to the leaf an entry goes into: its page
    // and the child slot the walk took.
    struct Step {
        std::uint32_t page = 0;
        std::size_t slot = 0;
    };

    [[noreturn]] void fail(const std::string& why) const;
    // Why two neighbouring keys a, b of a node read from the file are out of order, for
    // the refusal: equal values in two byte forms, or otherwise another collation.
    std::string disorderCause(BytesView a, BytesView b) const;
    // Refuses page as a node (what names it): in the file header, past the pages the
    // header counted, or on a tag's header block.
    void checkPage(std::uint32_t page, const std::string& what) const;
    // The block at page, read and checked (validate) the first time, from memory after.
    // lower and upper: the parent's keys around the child the walk took (nullptr: none).
    Block& load(std::uint32_t page, const Bytes* lower, const Bytes* upper);
    // The bytes of the block at page as the file holds them. Blocks read one after another
    // in page order (the leaves of a tree built in key order, walked in the tag's order)
    // are read ahead in one read.
    Bytes readBlock(std::uint32_t page);
    // Refuses a node read from the file that the insert cannot trust (see the .cpp).
    void validate(std::uint32_t page, Block& block, const Bytes* lower, const Bytes* upper);
    // Whether the node in data (a block of the tag being planned) is an inner node.
    bool isInner(Bytes& data) const;
    // Keeps block's before image and marks it to be written; clears the bytes after its
    // entries.
    void markDirty(Block& block);
    // The child of the inner node in data that key goes down to.
    std::size_t childSlot(Bytes& data, BytesView key) const;
    // Makes tag the current tag: its header page read once, its node capacity checked.
    TagHeader& beginTag(const MdxTag& tag);
    // Refuses an entry of the wrong key length or record 0.
    void checkEntry(const MdxIndex::Entry& entry) const;
    // Plans one entry into the current tag; false when a unique tag already holds the key.
    bool insertOne(BytesView key, std::uint32_t record);
    // Where (key, record) stands in the current tag: the leaf holding the first entry not
    // before it (path_ kept down to it) and that entry's place; equalBefore tells whether
    // the entry just before that place has the same key.
    struct Place {
        std::uint32_t leaf = 0;
        std::size_t pos = 0;
        bool equalBefore = false;
    };
    Place locate(BytesView key, std::uint32_t record);
    // Loads the node at page as a child in a walk (checking it against lower and upper,
    // and for loops on path_); false when it is a leaf.
    bool descend(std::uint32_t page, const Bytes* lower, const Bytes* upper);
    // Removes (key, record) from the current tag; false when it does not hold it. A
    // leaf's last entry removed, the separator naming the leaf becomes its new last key.
    bool removeOne(BytesView key, std::uint32_t record);
    // Adds (key, record) at its place; false when the tag holds it (or, unique, its key).
    bool addOne(BytesView key, std::uint32_t record);
    // The nodes on path_ above a subtree whose last key became last: the separator that
    // names the subtree (in the lowest of the first depth steps that has a later child).
    void setSeparator(std::size_t depth, BytesView last);
    // Unlinks the emptied leaf at leaf from its parent (path_), up through parents it
    // leaves childless; a root left childless becomes an empty leaf. Precondition: path_
    // is not empty.
    void unlink(std::uint32_t leaf);
    // The first or last leaf under page.
    std::uint32_t edgeLeaf(std::uint32_t page, bool last);
    // Splits the full leaf at page while inserting the entry at pos.
    void splitLeaf(std::uint32_t page, std::size_t pos, BytesView key, std::uint32_t record);
    // Gives the parents on path_ the new right node of a split, up to a new root.
    void addToParent(std::uint32_t left, Bytes separator, std::uint32_t right);
    // A new zeroed block after the last page counted, linked to link (node bytes 4-7).
    std::uint32_t allocate(std::uint32_t link);
    // KeyOrder for the current tag, a refusal reported as fail() reports it.
    int compare(BytesView a, BytesView b) const;
    int compareEntries(BytesView a, std::uint32_t ra, BytesView b, std::uint32_t rb) const;

    File& file_;
    std::string fileName_;
    std::uint32_t blockSize_;
    std::uint32_t pagesPerBlock_;
    std::uint64_t fileSize_;
    const std::vector<MdxTag>& tags_;
    MdxIndex::RecordLimit limit_;
    Bytes headerBefore_;                               // the file header page as read
    std::uint32_t oldPageCount_ = 0;                   // the pages it counted
    std::uint32_t pageCount_ = 0;                      // the pages it will count: + each new block
    std::unordered_map<std::uint32_t, Block> blocks_;  // every node block met, by page
    std::unordered_map<std::uint32_t, TagHeader> tagHeaders_;  // by header page
    bool inserted_ = false;                                    // some entry was added to some tag
    std::uint64_t lastRead_ = 0;  // the offset of the block last read from the file
    std::uint64_t aheadAt_ = 0;   // the offset of ahead_
    Bytes ahead_;                 // the blocks read ahead, as the file holds them

    // The tag being planned.
    TagHeader* current_ = nullptr;
    std::uint32_t capacity_ = 0;  // keys a node of the tag holds (its header's max keys)
    std::vector<Step> path_;      // the inner nodes above the leaf of the entry being placed
};

}  // namespace db
