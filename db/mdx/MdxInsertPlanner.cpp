#include "MdxInsertPlanner.h"

#include <algorithm>
#include <utility>

#include "Date.h"
#include "DbError.h"
#include "KeyOrder.h"
#include "LittleEndian.h"
#include "MdxLayout.h"
#include "MdxNode.h"

namespace db {
namespace {

using FileHeader = MdxLayout::FileHeader;
using TagFields = MdxLayout::TagHeader;
constexpr std::uint32_t kPage = MdxLayout::kPage;
constexpr std::uint32_t kFirstBlockPage = MdxLayout::kFirstBlockPage;
// A walk deeper than this is a loop in a damaged file (a tree of 2 keys a node and 2^32
// entries is 32 deep).
constexpr std::size_t kMaxDepth = 40;
// Blocks read in page order, each within this many bytes of the one before, are read
// this many bytes at a time.
constexpr std::uint64_t kAheadGap = 16384;
constexpr std::size_t kAheadRead = 65536;

void put32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    LittleEndian::write32(bytes.data() + at, value);
}

}  // namespace

MdxInsertPlanner::MdxInsertPlanner(File& file, std::string fileName, std::uint32_t blockSize,
                                   const std::vector<MdxTag>& tags, MdxIndex::RecordLimit limit)
    : file_(file),
      fileName_(std::move(fileName)),
      blockSize_(blockSize),
      pagesPerBlock_(blockSize / kPage),
      fileSize_(file.size()),
      tags_(tags),
      limit_(std::move(limit)) {
    headerBefore_ = file_.readAt(0, kPage);
    if (headerBefore_.size() < kPage) fail("見出しが短すぎます");
    oldPageCount_ = LittleEndian::read32(headerBefore_, FileHeader::kPageCount);
    pageCount_ = oldPageCount_;
    const std::uint16_t pagesPerBlock =
        LittleEndian::read16(headerBefore_, FileHeader::kPagesPerBlock);
    if (pagesPerBlock != pagesPerBlock_)
        fail("ブロックのページ数 " + std::to_string(pagesPerBlock) +
             " がブロックの大きさと合いません");
    if (oldPageCount_ < kFirstBlockPage || std::uint64_t{oldPageCount_} * kPage > fileSize_)
        fail("見出しのページ数 " + std::to_string(oldPageCount_) + " がファイルの大きさ (" +
             std::to_string(fileSize_) + " バイト) と合いません");
}

void MdxInsertPlanner::fail(const std::string& why) const {
    std::string where = "索引ファイル " + fileName_;
    if (current_ != nullptr) where += " のタグ " + current_->tag->name;
    throw DbError(where + " に追加できません: " + why);
}

int MdxInsertPlanner::compare(BytesView a, BytesView b) const {
    try {
        return KeyOrder::compare(*current_->tag, a, b);
    } catch (const DbError& e) {
        fail(e.what());
    }
}

int MdxInsertPlanner::compareEntries(BytesView a, std::uint32_t ra, BytesView b,
                                     std::uint32_t rb) const {
    try {
        return KeyOrder::compareEntries(*current_->tag, a, ra, b, rb);
    } catch (const DbError& e) {
        fail(e.what());
    }
}

std::string MdxInsertPlanner::disorderCause(BytesView a, BytesView b) const {
    // Equal values in two byte forms (N keys whose digit counts differ): a program that
    // orders equal keys by their bytes put them so.
    if (a != b && compare(a, b) == 0)
        return "同じ値のキーが二通りのバイトの形で書かれ、バイトの順に並んでいます: 数値キーの桁数 "
               "(キーの 2 バイト目) の書き方が違うキーが混じっています";
    return "別の照合順で作られた索引かもしれません";
}

void MdxInsertPlanner::checkPage(std::uint32_t page, const std::string& what) const {
    const std::string named = what + "のページ " + std::to_string(page);
    if (page < kFirstBlockPage) fail(named + " がファイルの見出しを指しています");
    if (std::uint64_t{page} + pagesPerBlock_ > oldPageCount_)
        fail(named + " が見出しの数えるページ (" + std::to_string(oldPageCount_) +
             ") を越えています");
    for (const MdxTag& tag : tags_)
        if (page + pagesPerBlock_ > tag.headerPage && page < tag.headerPage + pagesPerBlock_)
            fail(named + " がタグ " + tag.name + " の見出しと重なっています");
}

bool MdxInsertPlanner::isInner(Bytes& data) const {
    return MdxNode(data, current_->tag->itemLength, current_->tag->keyLength).inner();
}

MdxInsertPlanner::Block& MdxInsertPlanner::load(std::uint32_t page, const Bytes* lower,
                                                const Bytes* upper) {
    const auto found = blocks_.find(page);
    // A block met before is not checked again: it may be one the plan changed.
    if (found != blocks_.end()) return found->second;
    checkPage(page, "節");
    Block block;
    block.data = readBlock(page);
    if (block.data.size() < blockSize_) fail("ページ " + std::to_string(page) + " が読めません");
    validate(page, block, lower, upper);
    return blocks_.emplace(page, std::move(block)).first->second;
}

Bytes MdxInsertPlanner::readBlock(std::uint32_t page) {
    const std::uint64_t at = std::uint64_t{page} * kPage;
    const bool following = lastRead_ != 0 && at > lastRead_ && at - lastRead_ <= kAheadGap;
    lastRead_ = at;
    if (at >= aheadAt_ && at + blockSize_ <= aheadAt_ + ahead_.size())
        return ahead_.substr(static_cast<std::size_t>(at - aheadAt_), blockSize_);
    if (!following) return file_.readAt(at, blockSize_);
    ahead_ = file_.readAt(at, std::max<std::size_t>(kAheadRead, blockSize_));
    aheadAt_ = at;
    return ahead_.substr(0, blockSize_);
}

// What the insert relies on of a node read from the file, checked before it is used: its
// count fits the block; an inner node's children are pages that can be nodes; a leaf
// names no record past the limit; its keys are in the tag's order (an inner node's
// non-decreasing, a leaf's entries strictly increasing by key and record); and they lie
// within the bounds its parent's keys give it. A tree built with another collation fails
// the order checks, so no entry is placed by an order the tree does not follow.
void MdxInsertPlanner::validate(std::uint32_t page, Block& block, const Bytes* lower,
                                const Bytes* upper) {
    const MdxTag& tag = *current_->tag;
    MdxNode node(block.data, tag.itemLength, tag.keyLength);
    const std::uint32_t n = node.count();
    const std::string named = "ページ " + std::to_string(page);
    if (!node.countFits())
        fail(named + " のキーの数 " + std::to_string(n) + " がブロックに収まりません");
    const bool inner = node.inner();
    if (inner)
        for (std::size_t i = 0; i <= n; ++i) checkPage(node.pointer(i), named + " の子");
    // A leaf naming a record past those the index is complete for: keys of records the
    // table does not count (an update whose count never reached the table).
    if (!inner)
        for (std::size_t i = 0; i < n; ++i)
            if (node.pointer(i) > limit_.records) {
                if (limit_.pastCount) throw DbError(limit_.pastCount(tag, node.pointer(i)));
                fail(named + " がレコード " + std::to_string(node.pointer(i)) + " を指しています");
            }
    for (std::size_t i = 1; i < n; ++i) {
        const int order = inner ? compare(node.key(i - 1), node.key(i))
                                : compareEntries(node.key(i - 1), node.pointer(i - 1), node.key(i),
                                                 node.pointer(i));
        if (inner ? order > 0 : order >= 0)
            fail(named + " のキー " + std::to_string(i - 1) + " と " + std::to_string(i) +
                 " が索引の順に並んでいません (" + disorderCause(node.key(i - 1), node.key(i)) +
                 ")");
    }
    if (n > 0 && ((lower != nullptr && compare(node.key(0), *lower) < 0) ||
                  (upper != nullptr && compare(node.key(n - 1), *upper) > 0)))
        fail(named + " のキーが親の節のキーの範囲を外れています (索引の順に並んでいません)");
}

void MdxInsertPlanner::markDirty(Block& block) {
    // A new block is dirty from the start, with no before image (MdxChanges: a range
    // without one is new).
    if (block.dirty) return;
    block.before = block.data;
    block.dirty = true;
    // Bytes left after the entries by other programs (stale entries of an earlier split)
    // would be read as a pointer once the node grows.
    MdxNode node(block.data, current_->tag->itemLength, current_->tag->keyLength);
    node.clearTail(isInner(block.data), blockSize_);
}

std::size_t MdxInsertPlanner::childSlot(Bytes& data, BytesView key) const {
    // Child i holds the keys up to its separator, key i; the last child has none. A
    // unique tag looks for the first child that may hold key; a tag with duplicates goes
    // past equal separators, since a new entry follows every existing equal one.
    MdxNode node(data, current_->tag->itemLength, current_->tag->keyLength);
    std::size_t lo = 0;
    std::size_t hi = node.count();
    const bool unique = current_->tag->unique;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int order = compare(node.key(mid), key);
        if (unique ? order < 0 : order <= 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

std::uint32_t MdxInsertPlanner::allocate(std::uint32_t link) {
    // A new block goes after the last page the header counts; free blocks of other
    // programs are left as they are. The tag's header counts the pages its nodes take.
    if (pageCount_ > UINT32_MAX - pagesPerBlock_) fail("ページ番号が 32 ビットを越えます");
    const std::uint32_t page = pageCount_;
    pageCount_ += pagesPerBlock_;
    Bytes& header = current_->after;
    put32(header, TagFields::kPagesUsed,
          LittleEndian::read32(header, TagFields::kPagesUsed) + pagesPerBlock_);
    Block block;
    block.data.assign(blockSize_, '\0');
    block.dirty = true;
    MdxNode(block.data, current_->tag->itemLength, current_->tag->keyLength).setLink(link);
    blocks_.emplace(page, std::move(block));
    return page;
}

// Plans a tag's entries: its header page is read once (a tag given twice goes on from the
// plan made so far), the node capacity and the entries are checked before anything is
// planned, and the entries go in one by one in the tag's entry order, so that keys
// arriving in order fill each leaf before the next (see splitLeaf).
MdxInsertPlanner::TagHeader& MdxInsertPlanner::beginTag(const MdxTag& tag) {
    auto [it, added] = tagHeaders_.try_emplace(tag.headerPage);
    TagHeader& header = it->second;
    header.tag = &tag;
    current_ = &header;
    if (tag.headerPage < kFirstBlockPage ||
        std::uint64_t{tag.headerPage} + pagesPerBlock_ > oldPageCount_)
        fail("見出しのページ " + std::to_string(tag.headerPage) +
             " が見出しの数えるページを越えています");
    if (added) {
        header.before = file_.readAt(std::uint64_t{tag.headerPage} * kPage, kPage);
        if (header.before.size() < kPage) fail("見出しが読めません");
        header.after = header.before;
    }
    // A node must hold two keys for a split to leave both halves a key, and no more than
    // its block has room for.
    capacity_ = tag.maxKeys;
    const std::size_t fits = MdxNode::capacity(blockSize_, tag.itemLength);
    if (capacity_ < 2 || capacity_ > fits)
        fail("節のキーの最大数 " + std::to_string(capacity_) + " が不正です");
    return header;
}

void MdxInsertPlanner::checkEntry(const MdxIndex::Entry& entry) const {
    if (entry.key.size() != current_->tag->keyLength)
        fail("キーの長さ " + std::to_string(entry.key.size()) + " がタグのキーの長さ " +
             std::to_string(current_->tag->keyLength) + " と違います");
    if (entry.record == 0) fail("レコード番号 0 は追加できません");
}

// Plans a tag's entries: its header page is read once (a tag given twice goes on from the
// plan made so far), the node capacity and the entries are checked before anything is
// planned, and the entries go in one by one in the tag's entry order, so that keys
// arriving in order fill each leaf before the next (see splitLeaf).
void MdxInsertPlanner::insert(const MdxTag& tag, const std::vector<MdxIndex::Entry>& entries) {
    TagHeader& header = beginTag(tag);
    for (const auto& entry : entries) checkEntry(entry);
    // The entries in key order, through a list of positions when they come unsorted (the
    // entries themselves may be many and are not copied).
    const auto less = [&](const MdxIndex::Entry& a, const MdxIndex::Entry& b) {
        return compareEntries(a.key, a.record, b.key, b.record) < 0;
    };
    std::vector<std::uint32_t> order;
    if (!std::is_sorted(entries.begin(), entries.end(), less)) {
        order.resize(entries.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return less(entries[a], entries[b]); });
    }
    const auto nth = [&](std::size_t i) -> const MdxIndex::Entry& {
        return order.empty() ? entries[i] : entries[order[i]];
    };
    // Two equal entries (key and record) are a caller's error: one record, one key.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0 && !less(nth(i - 1), nth(i)))
            fail("レコード " + std::to_string(nth(i).record) + " の同じキーが二度あります");
        if (insertOne(nth(i).key, nth(i).record)) {
            header.changed = true;
            inserted_ = true;
        }
    }
    if (header.changed) header.after[TagFields::kHasKeys] = 1;
    current_ = nullptr;
}

// Walks from the root (as planned so far: an earlier split may have given a new one) down
// to the leaf for key, keeping the path, and checking each node read on the way against
// the bounds its parent gives it; a page met twice on the path, or a path deeper than any
// tree, is a loop. In the leaf the entry goes at its place in entry order; a leaf with
// room takes it, a full one splits.
bool MdxInsertPlanner::insertOne(BytesView key, std::uint32_t record) {
    const MdxTag& tag = *current_->tag;
    path_.clear();
    std::uint32_t page = LittleEndian::read32(current_->after, TagFields::kRoot);
    Bytes lower;
    Bytes upper;
    bool hasLower = false;
    bool hasUpper = false;
    for (;;) {
        if (path_.size() > kMaxDepth) fail("木が深すぎます (循環)");
        for (const Step& step : path_)
            if (step.page == page)
                fail("ページ " + std::to_string(page) + " が二度参照されています (循環)");
        Block& block = load(page, hasLower ? &lower : nullptr, hasUpper ? &upper : nullptr);
        if (!isInner(block.data)) break;
        MdxNode node(block.data, tag.itemLength, tag.keyLength);
        const std::size_t slot = childSlot(block.data, key);
        path_.push_back({page, slot});
        if (slot > 0) {
            lower.assign(node.key(slot - 1));
            hasLower = true;
        }
        if (slot < node.count()) {
            upper.assign(node.key(slot));
            hasUpper = true;
        }
        page = node.pointer(slot);
    }
    // The first entry not before the new one: by key alone in a unique tag (where an
    // equal key means the key is there already), by key and record otherwise.
    Block& leafBlock = blocks_.at(page);
    MdxNode leaf(leafBlock.data, tag.itemLength, tag.keyLength);
    const std::uint32_t n = leaf.count();
    std::size_t lo = 0;
    std::size_t hi = n;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const int order = tag.unique
                              ? compare(leaf.key(mid), key)
                              : compareEntries(leaf.key(mid), leaf.pointer(mid), key, record);
        if (order < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // An equal key before it in other bytes: the new key's digit count is not the one
    // the tag's keys use here.
    if (lo > 0 && leaf.key(lo - 1) != key && compare(leaf.key(lo - 1), key) == 0)
        fail("レコード " + std::to_string(record) + " のキーと同じ値のキー (レコード " +
             std::to_string(leaf.pointer(lo - 1)) +
             ") が別のバイトの形で書かれています: 数値キーの桁数 (キーの 2 バイト目) の書き方"
             "が違うキーが混じっています");
    // In a tag with duplicates an equal key after the new entry has a higher record
    // number: the table's new records would not be its last ones.
    if (lo < n && compare(leaf.key(lo), key) == 0) {
        if (tag.unique) return false;  // the tag keeps the first record of a key
        fail("レコード " + std::to_string(record) + " が同じキーのレコード " +
             std::to_string(leaf.pointer(lo)) +
             " より前になります (新しいレコード番号は既存のものより大きいはずです)");
    }
    markDirty(leafBlock);
    if (n < capacity_)
        leaf.insert(lo, record, key, false);
    else
        splitLeaf(page, lo, key, record);
    return true;
}

// The full leaf at page keeps its page as the left half; a new block takes the right half.
// The n + 1 entries (the new one among them) are laid out in a work copy with room for
// one more entry, then shared out: the left keeps entries 0..keep-1, the right the rest.
// The parent gets the left's last key as the separator of the two.
void MdxInsertPlanner::splitLeaf(std::uint32_t page, std::size_t pos, BytesView key,
                                 std::uint32_t record) {
    const MdxTag& tag = *current_->tag;
    Block& leftBlock = blocks_.at(page);
    Bytes work = leftBlock.data;
    work.resize(blockSize_ + 2 * tag.itemLength, '\0');
    MdxNode all(work, tag.itemLength, tag.keyLength);
    const std::uint32_t n = all.count();
    all.insert(pos, record, key, false);
    // An entry past the end (keys arriving in order) leaves the node full and starts a new
    // right node with that entry alone; otherwise the entries are shared in half.
    const std::uint32_t keep = pos == n ? n : (n + 2) / 2;
    const std::uint32_t rightPage = allocate(page);
    Bytes& right = blocks_.at(rightPage).data;
    std::copy(work.begin() + static_cast<std::ptrdiff_t>(all.at(keep)),
              work.begin() + static_cast<std::ptrdiff_t>(all.at(n + 1)),
              right.begin() + MdxNode::kEntries);
    MdxNode(right, tag.itemLength, tag.keyLength).setCount(n + 1 - keep);
    // The left keeps its first 8 bytes (count, set below, and link) and its first entries.
    std::copy(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(all.at(keep)),
              leftBlock.data.begin());
    MdxNode left(leftBlock.data, tag.itemLength, tag.keyLength);
    left.setCount(keep);
    left.clearTail(false, blockSize_);
    // The header's last leaf moves only when it named the leaf split (a header that keeps
    // 0 there, as some programs write, stays so).
    Bytes& header = current_->after;
    if (LittleEndian::read32(header, TagFields::kLastLeaf) == page)
        put32(header, TagFields::kLastLeaf, rightPage);
    addToParent(page, Bytes(left.key(keep - 1)), rightPage);
}

// A split below left the node at left (its old page) and a new node at right, separator
// being the last key under left. Up the path: a parent with room takes right beside left;
// a full parent splits too and passes its own halves up; past the root, a new root of one
// key over the two halves makes the tree one level deeper (every leaf stays at one depth).
void MdxInsertPlanner::addToParent(std::uint32_t left, Bytes separator, std::uint32_t right) {
    const MdxTag& tag = *current_->tag;
    for (;;) {
        if (path_.empty()) {
            // The root split: a new root over the two halves.
            const std::uint32_t rootPage = allocate(right);
            MdxNode root(blocks_.at(rootPage).data, tag.itemLength, tag.keyLength);
            root.setEntry(0, left, separator);
            root.setPointer(1, right);
            root.setCount(1);
            put32(current_->after, TagFields::kRoot, rootPage);
            return;
        }
        const Step step = path_.back();
        path_.pop_back();
        Block& block = blocks_.at(step.page);
        markDirty(block);
        MdxNode node(block.data, tag.itemLength, tag.keyLength);
        const std::uint32_t n = node.count();
        // The child at slot keeps its page as the left half, under the new separator; the
        // right half takes the slot after it, under the child's old separator.
        if (n < capacity_) {
            node.insert(step.slot, left, separator, true);
            node.setPointer(step.slot + 1, right);
            return;
        }
        Bytes work = block.data;
        work.resize(blockSize_ + 2 * tag.itemLength, '\0');
        MdxNode all(work, tag.itemLength, tag.keyLength);
        all.insert(step.slot, left, separator, true);
        all.setPointer(step.slot + 1, right);
        // n + 1 keys and n + 2 pointers now: the left node keeps keys 0..keep-1 and
        // pointers 0..keep, key keep goes up, the right node takes the rest. Key keep is
        // the last key under pointer keep, the left's last child, so it is the left's
        // separator in the parent as the rule for inner keys wants. Split at its end
        // (keys arriving in order), the left keeps all but its last key and the right
        // starts with the new separator and its two pointers; otherwise they share.
        const std::uint32_t keep = step.slot == n ? n - 1 : (n + 1) / 2;
        Bytes up(all.key(keep));
        const std::uint32_t rightPage = allocate(step.page);
        Bytes& rightData = blocks_.at(rightPage).data;
        std::copy(work.begin() + static_cast<std::ptrdiff_t>(all.at(keep + 1)),
                  work.begin() + static_cast<std::ptrdiff_t>(all.at(n + 1) + 4),
                  rightData.begin() + MdxNode::kEntries);
        MdxNode(rightData, tag.itemLength, tag.keyLength).setCount(n - keep);
        Block& leftBlock = blocks_.at(step.page);
        std::copy(work.begin(), work.begin() + static_cast<std::ptrdiff_t>(all.at(keep) + 4),
                  leftBlock.data.begin());
        MdxNode leftNode(leftBlock.data, tag.itemLength, tag.keyLength);
        leftNode.setCount(keep);
        leftNode.clearTail(true, blockSize_);
        left = step.page;
        separator = std::move(up);
        right = rightPage;
    }
}

void MdxInsertPlanner::change(const MdxTag& tag, const std::vector<MdxIndex::Entry>& removed,
                              const std::vector<MdxIndex::Entry>& added) {
    TagHeader& header = beginTag(tag);
    for (const auto& entry : removed) checkEntry(entry);
    for (const auto& entry : added) checkEntry(entry);
    bool changed = false;
    for (const auto& entry : removed) changed = removeOne(entry.key, entry.record) || changed;
    for (const auto& entry : added) changed = addOne(entry.key, entry.record) || changed;
    if (changed) {
        header.changed = true;
        inserted_ = true;
        if (!added.empty()) header.after[TagFields::kHasKeys] = 1;
    }
    current_ = nullptr;
}

bool MdxInsertPlanner::descend(std::uint32_t page, const Bytes* lower, const Bytes* upper) {
    if (path_.size() > kMaxDepth) fail("木が深すぎます (循環)");
    for (const Step& step : path_)
        if (step.page == page)
            fail("ページ " + std::to_string(page) + " が二度参照されています (循環)");
    return isInner(load(page, lower, upper).data);
}

// Down from the root by the first child whose separator is not before key (equal keys may
// run over several leaves); in the leaf, the first entry not before (key, record). A place
// past a leaf's last entry of the same key goes on to the next leaf while that leaf starts
// with an entry of the key before (key, record).
MdxInsertPlanner::Place MdxInsertPlanner::locate(BytesView key, std::uint32_t record) {
    const MdxTag& tag = *current_->tag;
    path_.clear();
    std::uint32_t page = LittleEndian::read32(current_->after, TagFields::kRoot);
    Bytes lower;
    Bytes upper;
    bool hasLower = false;
    bool hasUpper = false;
    while (descend(page, hasLower ? &lower : nullptr, hasUpper ? &upper : nullptr)) {
        MdxNode node(blocks_.at(page).data, tag.itemLength, tag.keyLength);
        std::size_t slot = 0;
        while (slot < node.count() && compare(node.key(slot), key) < 0) ++slot;
        path_.push_back({page, slot});
        if (slot > 0) {
            lower.assign(node.key(slot - 1));
            hasLower = true;
        }
        hasUpper = slot < node.count();
        if (hasUpper) upper.assign(node.key(slot));
        page = node.pointer(slot);
    }
    for (;;) {
        MdxNode leaf(blocks_.at(page).data, tag.itemLength, tag.keyLength);
        const std::uint32_t n = leaf.count();
        std::size_t pos = 0;
        while (pos < n && compareEntries(leaf.key(pos), leaf.pointer(pos), key, record) < 0) ++pos;
        const Place here{page, pos, pos > 0 && compare(leaf.key(pos - 1), key) == 0};
        if (pos < n || !here.equalBefore) return here;
        // The next leaf: below the lowest step with a later child, its leftmost leaf.
        const std::vector<Step> kept = path_;
        while (
            !path_.empty() &&
            path_.back().slot ==
                MdxNode(blocks_.at(path_.back().page).data, tag.itemLength, tag.keyLength).count())
            path_.pop_back();
        if (path_.empty()) {
            path_ = kept;
            return here;
        }
        ++path_.back().slot;
        std::uint32_t next =
            MdxNode(blocks_.at(path_.back().page).data, tag.itemLength, tag.keyLength)
                .pointer(path_.back().slot);
        while (descend(next, nullptr, nullptr)) {
            path_.push_back({next, 0});
            next = MdxNode(blocks_.at(next).data, tag.itemLength, tag.keyLength).pointer(0);
        }
        MdxNode following(blocks_.at(next).data, tag.itemLength, tag.keyLength);
        if (following.count() == 0 ||
            compareEntries(following.key(0), following.pointer(0), key, record) > 0) {
            path_ = kept;  // the place is the end of this leaf
            return here;
        }
        page = next;
    }
}

bool MdxInsertPlanner::removeOne(BytesView key, std::uint32_t record) {
    const MdxTag& tag = *current_->tag;
    const Place at = locate(key, record);
    Block& block = blocks_.at(at.leaf);
    {
        const MdxNode leaf(BytesView(block.data), tag.itemLength, tag.keyLength);
        if (at.pos >= leaf.count() || leaf.pointer(at.pos) != record || leaf.key(at.pos) != key)
            return false;
    }
    markDirty(block);
    MdxNode leaf(block.data, tag.itemLength, tag.keyLength);
    const std::uint32_t n = leaf.count();
    leaf.erase(at.pos, false);
    leaf.clearTail(false, blockSize_);
    if (n == 1) {
        if (!path_.empty()) unlink(at.leaf);
        return true;
    }
    // The leaf's last entry went: the separator naming the leaf follows its new last key.
    if (at.pos == n - 1 && leaf.key(n - 2) != key)
        setSeparator(path_.size(), Bytes(leaf.key(n - 2)));
    return true;
}

bool MdxInsertPlanner::addOne(BytesView key, std::uint32_t record) {
    const MdxTag& tag = *current_->tag;
    const Place at = locate(key, record);
    Block& block = blocks_.at(at.leaf);
    {
        const MdxNode leaf(BytesView(block.data), tag.itemLength, tag.keyLength);
        const bool next = at.pos < leaf.count() && compare(leaf.key(at.pos), key) == 0;
        if (tag.unique ? next || at.equalBefore
                       : next && leaf.pointer(at.pos) == record && leaf.key(at.pos) == key)
            return false;
    }
    markDirty(block);
    MdxNode leaf(block.data, tag.itemLength, tag.keyLength);
    // A place past the last entry is in the last leaf, or after an equal key: no
    // separator changes unless the leaf splits.
    if (leaf.count() < capacity_)
        leaf.insert(at.pos, record, key, false);
    else
        splitLeaf(at.leaf, at.pos, key, record);
    return true;
}

void MdxInsertPlanner::setSeparator(std::size_t depth, BytesView last) {
    const MdxTag& tag = *current_->tag;
    for (std::size_t i = depth; i-- > 0;) {
        Block& block = blocks_.at(path_[i].page);
        if (path_[i].slot >= MdxNode(block.data, tag.itemLength, tag.keyLength).count()) continue;
        markDirty(block);
        MdxNode node(block.data, tag.itemLength, tag.keyLength);
        node.setEntry(path_[i].slot, node.pointer(path_[i].slot), last);
        return;
    }
}

void MdxInsertPlanner::unlink(std::uint32_t leaf) {
    const MdxTag& tag = *current_->tag;
    Bytes& header = current_->after;
    for (;;) {
        const Step step = path_.back();
        path_.pop_back();
        Block& block = blocks_.at(step.page);
        const std::uint32_t c = MdxNode(block.data, tag.itemLength, tag.keyLength).count();
        if (c == 0 && path_.empty()) {
            // The root held this subtree alone: it becomes the empty leaf of an empty tag,
            // in its place.
            markDirty(block);
            std::fill(block.data.begin(), block.data.end(), '\0');
            header[TagFields::kHasKeys] = 0;
            break;
        }
        if (c == 0) continue;  // its only child went: it goes from its parent too
        markDirty(block);
        MdxNode node(block.data, tag.itemLength, tag.keyLength);
        if (step.slot < c) {
            node.erase(step.slot, true);
        } else {
            // The last child went: child c - 1 is the last now, without a key, and the
            // node's last key is its separator's.
            const Bytes last(node.key(c - 1));
            node.setCount(c - 1);
            setSeparator(path_.size(), last);
        }
        node.clearTail(true, blockSize_);
        break;
    }
    // The header's first and last leaf move off the unlinked leaf (a header keeping 0
    // there stays so).
    const std::uint32_t root = LittleEndian::read32(header, TagFields::kRoot);
    if (LittleEndian::read32(header, TagFields::kFirstLeaf) == leaf)
        put32(header, TagFields::kFirstLeaf, edgeLeaf(root, false));
    if (LittleEndian::read32(header, TagFields::kLastLeaf) == leaf)
        put32(header, TagFields::kLastLeaf, edgeLeaf(root, true));
}

std::uint32_t MdxInsertPlanner::edgeLeaf(std::uint32_t page, bool last) {
    const MdxTag& tag = *current_->tag;
    for (std::size_t depth = 0; depth <= kMaxDepth; ++depth) {
        Bytes& data = load(page, nullptr, nullptr).data;
        if (!isInner(data)) return page;
        const MdxNode node(BytesView(data), tag.itemLength, tag.keyLength);
        page = node.pointer(last ? node.count() : 0);
    }
    fail("木が深すぎます (循環)");
}

MdxChanges MdxInsertPlanner::finish() {
    MdxChanges changes;
    if (!inserted_) return changes;
    // The file header: the pages it counts with the new blocks, and today's date.
    Bytes header = headerBefore_;
    put32(header, FileHeader::kPageCount, pageCount_);
    MdxLayout::putDay(header.data() + FileHeader::kUpdated, Date::today());
    changes.pages.push_back({0, headerBefore_, std::move(header)});
    for (auto& [page, tagHeader] : tagHeaders_) {
        if (!tagHeader.changed) continue;
        // The serial tells other programs that the tag changed since they read it.
        tagHeader.after[TagFields::kSerial] =
            static_cast<char>(static_cast<unsigned char>(tagHeader.after[TagFields::kSerial]) + 1);
        changes.pages.push_back({page, std::move(tagHeader.before), std::move(tagHeader.after)});
    }
    // Every block changed or new; a block only read is not written.
    for (auto& [page, block] : blocks_)
        if (block.dirty)
            changes.pages.push_back({page, std::move(block.before), std::move(block.data)});
    blocks_.clear();
    // In page order (MdxIndex::apply writes neighbours in one write); a range running into
    // the next is a damaged file's (a tag header on a node, say).
    std::sort(changes.pages.begin(), changes.pages.end(),
              [](const auto& a, const auto& b) { return a.page < b.page; });
    for (std::size_t i = 1; i < changes.pages.size(); ++i) {
        const auto& prev = changes.pages[i - 1];
        if (std::uint64_t{prev.page} * kPage + prev.after.size() >
            std::uint64_t{changes.pages[i].page} * kPage)
            fail("ページ " + std::to_string(prev.page) + " と " +
                 std::to_string(changes.pages[i].page) + " が重なっています");
    }
    return changes;
}

}  // namespace db
