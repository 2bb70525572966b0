#pragma once
// Plans inserts into the B-trees of a production index (.MDX) in memory: reads the nodes
// on the paths the new entries walk, inserts, splits and grows roots in copies of the
// blocks, and hands back the before and after images of every page range that changes.
// MdxIndex::planInsert is its public face.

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
    struct Block {
        Bytes data;
        Bytes before;  // set when first changed, unless the block is new
        bool fresh = false;
        bool dirty = false;
    };
    struct TagHeader {
        const MdxTag* tag = nullptr;
        Bytes before;  // the first page of the tag header block
        Bytes after;
        bool changed = false;
    };
    struct Step {
        std::uint32_t page = 0;
        std::size_t slot = 0;
    };

    [[noreturn]] void fail(const std::string& why) const;
    void checkPage(std::uint32_t page, const std::string& what) const;
    Block& load(std::uint32_t page, const Bytes* lower, const Bytes* upper);
    void validate(std::uint32_t page, Block& block, const Bytes* lower, const Bytes* upper);
    bool isInner(Bytes& data) const;
    void markDirty(Block& block);
    std::size_t childSlot(Bytes& data, BytesView key) const;
    bool insertOne(BytesView key, std::uint32_t record);
    void splitLeaf(std::uint32_t page, std::size_t pos, BytesView key, std::uint32_t record);
    void addToParent(std::uint32_t left, Bytes separator, std::uint32_t right);
    std::uint32_t allocate(std::uint32_t link);
    int compare(BytesView a, BytesView b) const;
    int compareEntries(BytesView a, std::uint32_t ra, BytesView b, std::uint32_t rb) const;

    File& file_;
    std::string fileName_;
    std::uint32_t blockSize_;
    std::uint32_t pagesPerBlock_;
    std::uint64_t fileSize_;
    const std::vector<MdxTag>& tags_;
    MdxIndex::RecordLimit limit_;
    Bytes headerBefore_;
    std::uint32_t oldPageCount_ = 0;
    std::uint32_t pageCount_ = 0;
    std::unordered_map<std::uint32_t, Block> blocks_;
    std::unordered_map<std::uint32_t, TagHeader> tagHeaders_;  // by header page
    bool inserted_ = false;

    // The tag being planned.
    TagHeader* current_ = nullptr;
    std::uint32_t capacity_ = 0;
    std::vector<Step> path_;
};

}  // namespace db
