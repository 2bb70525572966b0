#pragma once
// A production index file (.MDX, dBASE IV/5 layout): read, created, and keys inserted.
//
// Page 0 holds the file header; the tag table follows from byte 544 (32-byte entries,
// room for 47 before page 4); each tag has a header block and a B-tree of node blocks.
// File offsets are page number x 512; a node takes one block (the block size of header
// bytes 22-23). Where each byte lies is in MdxLayout, a node's layout in MdxNode.
//
// Every page number and offset read from the file is checked against the file's size
// and the block, and no page is visited twice, so a damaged file is refused with a
// DbError naming it and never read out of bounds or walked forever.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Bytes.h"
#include "File.h"
#include "MdxChanges.h"
#include "MdxLayout.h"
#include "MdxNode.h"
#include "MdxTag.h"
#include "MdxTagDef.h"

namespace db {

class MdxIndex {
  public:
    struct Entry {
        Bytes key;  // keyLength bytes as stored
        std::uint32_t record = 0;
    };

    // One node page of a tag as readNode() read it.
    struct Node {
        std::uint32_t page = 0;
        std::uint32_t count = 0;  // keys in the node
        bool inner = false;       // pointers are child pages, count + 1 of them
        Bytes block;              // the whole block

        // The node's entries as tag lays them out: pointer i (a record number in a leaf, a
        // child page in an inner node) for i < count, or i == count in an inner node; key
        // i for i < count. Unchecked: the indexes are the caller's to keep in range. The
        // view reads block: it is valid until the node is read into again.
        MdxNode view(const MdxTag& tag) const {
            return {BytesView(block), tag.itemLength, tag.keyLength};
        }
    };

    // Opens the index at path read-only through FileSystem::current() and reads its file
    // header and every tag header. Throws DbError naming the file when it cannot be opened,
    // is damaged (short header, tag count beyond the tag table, a page past the end, an
    // implausible key length) or is of the level-7 layout, which is not read. A tag's
    // nodes, its root among them, are checked as they are read (readNode, countKeys): an
    // update interrupted by a power failure may leave a root past the end until the undo
    // log restores the pages.
    static MdxIndex open(const std::filesystem::path& path);
    // open(), for reading and writing (planInsert, apply, restore).
    static MdxIndex openForUpdate(const std::filesystem::path& path);
    // open(), reading through file instead (an OverlayFile showing the index as an undo log
    // would restore it): for planning only, never written. Throws as open().
    static MdxIndex readThrough(std::unique_ptr<File> file);

    // Writes a new production index at path holding the tags, each with an empty root
    // leaf, as dBASE IV lays one out: blocks of blockSize bytes (1024, two pages, in every
    // index seen; any multiple of 512 from 1024 to 32768), a tag table of 32-byte entries
    // from byte 544 (room for 47) linked as a tree by name, each tag's header block then
    // its root.
    // tableBaseName goes into the file header (its first 8 bytes, as the BDE keeps it);
    // languageDriver is the table's byte 29, copied into the header and each tag header.
    // An existing file is replaced; the file and its folder are synced. Throws DbError
    // naming the file and the tag for a tag definition it cannot hold (no tags or more
    // than 47, a name empty, too long or used twice, a key or FOR text too long, a key
    // type other than C, N, D or a length that does not suit it), naming the file for a
    // block size it cannot take, and when the file cannot be written.
    static void create(const std::filesystem::path& path, const std::string& tableBaseName,
                       std::uint8_t languageDriver, const std::vector<MdxTagDef>& tags,
                       std::uint32_t blockSize = 1024);

    // The tags in the order of the tag table.
    const std::vector<MdxTag>& tags() const { return tags_; }
    // Block size in bytes (one node page).
    std::uint32_t blockSize() const { return blockSize_; }

    // Every entry of tag in key order (in the order the tree stores them, so a descending
    // tag gives its keys from the largest). Throws DbError naming the file and the tag for
    // a page past the end, a page reached twice (a loop), or a node whose key count does
    // not fit its block.
    std::vector<Entry> entries(const MdxTag& tag);

    // One entry of a tag's leaf and where it lies: the leaf's page and the entry's place
    // in it (0 first), so that a report can point at its bytes.
    struct LeafEntry {
        BytesView key;  // valid during the visit only
        std::uint32_t record = 0;
        std::uint32_t page = 0;
        std::uint32_t slot = 0;
    };
    // Visits every entry of tag in the order entries() lists them, without holding them
    // all. Throws DbError as entries() does; the entries before the damage were visited.
    void forEachEntry(const MdxTag& tag, const std::function<void(const LeafEntry&)>& visit);

    // Reads node page of tag into node, reusing its buffer. Throws DbError naming the file
    // and the tag, as entries() does, for a page in the file header or the tag table
    // (pages 0-3), a page in a tag's header block, a block past the end, or a key count
    // that does not fit the block; nothing else is checked (not the keys' order, nor
    // whether the page belongs to the tag). With readAhead, the pages after it are read with
    // it and kept for the next reads (the read window); without, a page not in the window is
    // read alone and the window kept: for a node the caller expects far from the ones it
    // reads next (an inner node, while the leaves are read in key order).
    void readNode(const MdxTag& tag, std::uint32_t page, Node& node, bool readAhead = true);

    // The number of keys tag holds now: the key counts of all its leaves, from the root
    // its header holds now, in the file as long as it is now. Reads the tree level by
    // level, each level's nodes in page order, neighbours (up to 8 KiB apart) in one read
    // of at most a megabyte: a tag of a million keys, some 20 MB of leaves, costs a few
    // hundred reads. Throws DbError as entries() does for a damaged node or a page reached
    // twice. Reads through its own buffer, never the read window, so it may run on one
    // thread while another reads nodes.
    std::uint64_t countKeys(const MdxTag& tag) const;

    // Pages of 512 bytes in the file (a bound on the nodes any walk can visit).
    std::uint64_t pageCount() const { return size_ / MdxLayout::kPage; }

    // Throws DbError saying the file (named) is damaged, and why.
    [[noreturn]] void fail(const std::string& why) const;

    // New entries for one tag: keys of tag.keyLength bytes as the tag stores them, and
    // record numbers above every record number the tag holds.
    struct TagInsert {
        std::string tagName;
        std::vector<Entry> entries;
    };

    // The records the index is complete for, as planInsert checks the entries it meets: a
    // leaf on a walked path that names a record above records is an index out of step
    // with its table, reported by DbError(pastCount(tag, record)). The default lets any
    // record number pass.
    struct RecordLimit {
        std::uint32_t records = UINT32_MAX;
        std::function<std::string(const MdxTag& tag, std::uint32_t record)> pastCount;
    };

    // Plans the insert of every entry into its tag without writing anything: the header
    // and tag headers are read again from the file, then only the nodes on the paths the
    // entries walk. Entries go in key order, after existing equal keys; a unique tag skips
    // an entry whose key it already holds (or that an earlier entry brings). Full nodes
    // split (a node overflowing at its end keeps its keys and passes the new one to a new
    // right node), new roots grow as needed, new blocks are taken after the last page the
    // header counts, and the counters of the file and tag headers follow. Returns nothing
    // to write when no entry is to be added.
    // Throws DbError naming the file and the tag, with nothing planned, for an unknown tag,
    // an entry of the wrong key length or a malformed key, a node on a walked path whose
    // keys are out of the tag's key order or outside the keys its parent bounds it with,
    // and anything damaged (a page outside the pages the header counts, a loop, a count
    // that does not fit its block); throws limit's DbError for a leaf on a walked path
    // naming a record above limit.records. Only the nodes on the walked paths are read.
    MdxChanges planInsert(const std::vector<TagInsert>& inserts, const RecordLimit& limit);
    // planInsert() letting any record number pass.
    MdxChanges planInsert(const std::vector<TagInsert>& inserts);

    // Entries to take out of one tag and entries to give it (records deleted or recalled
    // under a FOR condition that uses DELETED()), keys of tag.keyLength bytes.
    struct TagChange {
        std::string tagName;
        std::vector<Entry> removed;
        std::vector<Entry> added;
    };
    // Plans each change, then each insert (as planInsert plans them), in one plan without
    // writing anything. A removed entry goes from its leaf (a leaf left empty is unlinked
    // from its parent; docs/mdx-format.md, "Removing a key"); an added one goes at its
    // place in entry order, whatever records follow it. A removed entry the tag does not
    // hold, or an added one it holds (a unique tag: its key), is skipped, so planning a
    // change again after part of it was written comes to the same tree. Throws DbError as
    // planInsert does.
    MdxChanges planChange(const std::vector<TagChange>& changes,
                          const std::vector<TagInsert>& inserts, const RecordLimit& limit);

    // At most what planInsert of up to entries entries for every tag can change.
    struct InsertBound {
        std::uint64_t newBlocks = 0;      // blocks added after the pages the header counts
        std::uint64_t changedRanges = 0;  // page ranges changed in place (undo log entries)
        std::uint64_t changedBytes = 0;   // their bytes
    };
    // Bounds what inserting entries entries into every tag may take, from the block size,
    // each tag's key capacity and the shape of its tree (its inner nodes are read, the
    // leaves are not). Per tag, with r entries, c keys a node, L leaves, N inner nodes:
    // a leaf splits at most twice before its first split leaves halves of at least
    // (c - 1) / 2 free places each (a node split at its end stays full, and splits once
    // more in its middle), and a half fills before it splits again, so leaf splits are
    // at most min(r, 2 min(r, L) + 2r / ((c - 1) / 2 + 2)); an inner node, once split,
    // takes two keys from below before it splits again, so splits above the leaves are
    // at most the leaf splits plus N; each new level halves the splits below it, so new
    // roots are at most one per bit of those. Changed in
    // place: the file header, every tag header, at most min(r, L) leaves and every inner
    // node per tag (never more than the blocks the file holds). Throws DbError as
    // entries() does for a damaged tree.
    InsertBound insertBound(std::uint64_t entries);
    // At most what planChange of up to removed entries taken out of and added entries
    // given to each tag named tagNames can change: insertBound's reasoning for the added
    // entries (a removal adds no block), and changed in place the file header, those
    // tags' headers, at most min(removed + added, L) leaves and every inner node per tag.
    // Each change reaches one leaf and the inner nodes above it, so in a tree of three
    // levels or more, when the changes' paths hold at most 1024 inner nodes (removed +
    // added times the levels above the leaves), those are counted instead and only one
    // path of the tree is read: a few keys changed cost a few reads. Throws DbError naming the file
    // for a tag it does not have, and as insertBound does.
    InsertBound changeBound(const std::vector<std::string>& tagNames, std::uint64_t removed,
                            std::uint64_t added);

    // Writes every range's after image (new blocks first, then the other ranges, the file
    // header last) and syncs the file; then reads the headers again. Precondition: the
    // index was opened for update and changes were planned on the file as it is. Throws
    // DbError naming the file when a write or the sync fails.
    void apply(const MdxChanges& changes);
    // Writes back the before images of changes that were applied (the blocks added past
    // the old end stay in the file but the restored header no longer counts them) and
    // syncs; then reads the headers again. Throws DbError as apply().
    void restore(const MdxChanges& changes);

    // Problems in the structure of every tag, empty when there are none: pages outside the
    // file or the counted pages, a page reached twice, counts that do not fit, keys out of
    // key order within a node or across the tag, an inner key other than the last key of
    // its child's subtree, leaves at different depths, a tag header's first or last leaf
    // naming a live node other than that leaf (a block no tree holds is what another
    // program leaves after unlinking the leaf). The tag's pages-used counter is not
    // compared (other programs leave it at one block). Reads the whole file; for tests and
    // tools.
    std::vector<std::string> check();

    // The value of a 12-byte BCD key of an N tag. Throws DbError for a key of another size.
    static double numberKey(BytesView key);
    // A key as text for display: a C key as its bytes, an N key as its number, a D key as
    // the day it stores (YYYY-MM-DD, from the Julian day number it holds).
    static std::string keyText(const KeyDescription& tag, BytesView key);

  private:
    explicit MdxIndex(std::unique_ptr<File> file);
    // The tag named name; throws DbError naming the file when it has none.
    const MdxTag& tagNamed(const std::string& name) const;
    // Reads the file header, the tag table and every tag header into tags_.
    void load();
    // Writes the after images of changes, or with undo their before images.
    void writePages(const MdxChanges& changes, bool undo);
    // The inner nodes and the leaves of tag's tree, counted level by level from the root:
    // only inner nodes are read.
    struct TreeShape {
        std::uint64_t inner = 0;
        std::uint64_t leaves = 1;
    };
    TreeShape shapeOf(const MdxTag& tag);
    // The levels of inner nodes above tag's leaves, read down its first children.
    std::uint64_t innerLevels(const MdxTag& tag);
    // The bound of a plan touching at most touched entries of each tag, added of them
    // added, from the shapes of the trees it reaches, one a tag (insertBound, changeBound).
    InsertBound boundFor(const std::vector<std::pair<const MdxTag*, TreeShape>>& trees,
                         std::uint64_t touched, std::uint64_t added);
    std::string name() const;
    // Reads page's block into block, checking page against the file size; what names the
    // page. readAhead as readNode() takes it.
    void readBlock(std::uint32_t page, const std::function<std::string()>& what, Bytes& block,
                   bool readAhead = true);
    MdxTag readTag(BytesView tableEntry);
    // Refuses page as a node of tag (see readNode), a block past fileSize included.
    void checkNodePage(const MdxTag& tag, std::uint32_t page, std::uint64_t fileSize) const;
    // The key count of the node of tag at page whose block is block, and whether it is an
    // inner node; refuses a count that does not fit the block.
    std::pair<std::uint32_t, bool> nodeShape(const MdxTag& tag, std::uint32_t page,
                                             BytesView block) const;

    // Bytes read ahead by readBlock (the file from windowOffset_ on), dropped whenever the
    // headers are read again (after every write).
    static constexpr std::uint64_t kReadWindow = std::uint64_t{64} * 1024;
    Bytes window_;
    std::uint64_t windowOffset_ = 0;

    std::unique_ptr<File> file_;
    std::uint64_t size_ = 0;
    std::uint32_t blockSize_ = 0;
    std::vector<MdxTag> tags_;
    bool writable_ = false;
};

}  // namespace db
