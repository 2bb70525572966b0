#pragma once
// Plans inserts into the B-trees of a production index (.MDX) in memory: reads the nodes
// on the paths the new entries walk, inserts, splits and grows roots in copies of the
// blocks, and hands back the before and after images of every page range that changes.
// MdxIndex::planInsert is its public face.
//
// The trees it plans on and leaves behind (see MdxNode for a node's bytes):
// - a leaf holds (key, record) entries in the tag's entry order (KeyOrder: key, then
//   record number); a unique tag holds each key once;
// - an inner node of n keys has n + 1 children; its key i is the last key of child i's
//   subtree, and child i + 1 holds keys not before it; the last child has no key;
// - every leaf lies at the same depth;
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
    // Refuses a node read from the file that the insert cannot trust (see the .cpp).
    void validate(std::uint32_t page, Block& block, const Bytes* lower, const Bytes* upper);
    // Whether the node in data (a block of the tag being planned) is an inner node.
    bool isInner(Bytes& data) const;
    // Keeps block's before image and marks it to be written; clears the bytes after its
    // entries.
    void markDirty(Block& block);
    // The child of the inner node in data that key goes down to.
    std::size_t childSlot(Bytes& data, BytesView key) const;
    // Plans one entry into the current tag; false when a unique tag already holds the key.
    bool insertOne(BytesView key, std::uint32_t record);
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

    // The tag being planned.
    TagHeader* current_ = nullptr;
    std::uint32_t capacity_ = 0;  // keys a node of the tag holds (its header's max keys)
    std::vector<Step> path_;      // the inner nodes above the leaf of the entry being placed
};

}  // namespace db
