#include "MdxChecker.h"

#include <utility>

#include "AsciiText.h"
#include "DbError.h"
#include "KeyOrder.h"
#include "LittleEndian.h"
#include "MdxLayout.h"
#include "MdxNode.h"

namespace db {
namespace {

using FileHeader = MdxLayout::FileHeader;
using TagTable = MdxLayout::TagTable;
using TagHeader = MdxLayout::TagHeader;
constexpr std::uint32_t kPage = MdxLayout::kPage;
constexpr std::uint32_t kFirstBlockPage = MdxLayout::kFirstBlockPage;
constexpr std::size_t kMaxProblems = 50;
constexpr int kMaxDepth = 40;

std::string tagName(BytesView tableEntry) {
    return AsciiText::untilNul(tableEntry.substr(TagTable::kName, TagTable::kNameLength));
}

}  // namespace

MdxChecker::MdxChecker(File& file, std::string fileName)
    : file_(file), fileName_(std::move(fileName)) {}

void MdxChecker::problem(const std::string& text) {
    if (problems_.size() < kMaxProblems) problems_.push_back(fileName_ + ": " + text);
}

bool MdxChecker::claim(std::uint32_t page, const std::string& owner) {
    if (page < kFirstBlockPage) {
        problem(owner + "のページ " + std::to_string(page) + " がファイルの見出しの中にあります");
        return false;
    }
    if (std::uint64_t{page} + pagesPerBlock_ > pageCount_) {
        problem(owner + "のページ " + std::to_string(page) + " が見出しの数えるページ " +
                std::to_string(pageCount_) + " を越えています");
        return false;
    }
    for (std::uint32_t p = page; p < page + pagesPerBlock_; ++p) {
        const auto [it, added] = owners_.emplace(p, owner);
        if (!added) {
            problem(owner + "のページ " + std::to_string(p) + " は " + it->second + "でもあります");
            return false;
        }
    }
    return true;
}

Bytes MdxChecker::readBlock(std::uint32_t page) {
    Bytes block = file_.readAt(std::uint64_t{page} * kPage, blockSize_);
    block.resize(blockSize_, '\0');
    return block;
}

std::vector<std::string> MdxChecker::run() {
    size_ = file_.size();
    const Bytes head = file_.readAt(0, TagTable::kStart);
    if (head.size() < TagTable::kStart) {
        problem("見出しが短すぎます");
        return problems_;
    }
    blockSize_ = LittleEndian::read16(head, FileHeader::kBlockSize);
    pagesPerBlock_ = LittleEndian::read16(head, FileHeader::kPagesPerBlock);
    pageCount_ = LittleEndian::read32(head, FileHeader::kPageCount);
    if (blockSize_ < MdxLayout::kMinBlock || blockSize_ != pagesPerBlock_ * kPage) {
        problem("ブロックの大きさ " + std::to_string(blockSize_) + " とページ数 " +
                std::to_string(pagesPerBlock_) + " が合いません");
        return problems_;
    }
    if (std::uint64_t{pageCount_} * kPage > size_)
        problem("見出しのページ数 " + std::to_string(pageCount_) + " がファイルの大きさ " +
                std::to_string(size_) + " を越えています");
    const std::size_t count = LittleEndian::read16(head, FileHeader::kTagCount);
    const std::size_t maxTags = static_cast<unsigned char>(head[FileHeader::kTagSlots]);
    if (count > maxTags || count > TagTable::kMaxTags) {
        problem("タグの数 " + std::to_string(count) + " がタグ表に収まりません");
        return problems_;
    }
    const std::size_t entrySize = TagTable::kEntrySize;
    const Bytes table = file_.readAt(TagTable::kStart, count * entrySize);
    // Every tag header block is claimed before any tree, so that a node on one is seen.
    for (std::size_t i = 0; i < count; ++i) {
        const BytesView entry = BytesView(table).substr(i * entrySize, entrySize);
        claim(LittleEndian::read32(entry, TagTable::kHeaderPage),
              "タグ " + tagName(entry) + " の見出し");
    }
    for (std::size_t i = 0; i < count; ++i)
        checkTag(BytesView(table).substr(i * entrySize, entrySize));
    checkEdges();
    // The free list, if any, runs through blocks no tag uses.
    std::uint32_t free = LittleEndian::read32(head, FileHeader::kFreeBlock);
    for (std::uint32_t steps = 0; free != 0 && steps <= pageCount_; ++steps) {
        if (!claim(free, "空きブロック")) break;
        free = LittleEndian::read32(readBlock(free), MdxLayout::Node::kLink);
    }
    return problems_;
}

void MdxChecker::checkTag(BytesView tableEntry) {
    Walk w;
    w.tag.name = tagName(tableEntry);
    const std::uint32_t headerPage = LittleEndian::read32(tableEntry, TagTable::kHeaderPage);
    if (std::uint64_t{headerPage} + pagesPerBlock_ > pageCount_ || headerPage < kFirstBlockPage)
        return;  // reported by claim
    const Bytes header = readBlock(headerPage);
    const auto flags = static_cast<unsigned char>(header[TagHeader::kFlags]);
    w.tag.rootPage = LittleEndian::read32(header, TagHeader::kRoot);
    w.tag.keyType = header[TagHeader::kKeyType];
    w.tag.keyLength = LittleEndian::read16(header, TagHeader::kKeyLength);
    w.tag.maxKeys = LittleEndian::read16(header, TagHeader::kMaxKeys);
    w.tag.itemLength = LittleEndian::read16(header, TagHeader::kItemLength);
    w.tag.descending = (flags & TagHeader::kFlagDescending) != 0;
    w.tag.unique = (flags & TagHeader::kFlagUnique) != 0 || header[TagHeader::kUnique] != 0;
    const std::string tagName = "タグ " + w.tag.name;
    if (w.tag.keyLength == 0 || w.tag.itemLength < w.tag.keyLength + MdxLayout::Node::kPointer ||
        w.tag.itemLength % 4 != 0 || MdxNode::capacity(blockSize_, w.tag.itemLength) == 0) {
        problem(tagName + " のキーの長さ " + std::to_string(w.tag.keyLength) + " と項目の長さ " +
                std::to_string(w.tag.itemLength) + " が合いません");
        return;
    }
    if (w.tag.maxKeys == 0 || w.tag.maxKeys > MdxNode::capacity(blockSize_, w.tag.itemLength))
        problem(tagName + " の節のキーの最大数 " + std::to_string(w.tag.maxKeys) +
                " がブロックに収まりません");
    Bytes last;
    if (!walk(w, w.tag.rootPage, 0, last)) return;
    // The pages-used counter (bytes 4-7) is not compared with the nodes: xbase64 builds a
    // whole tree leaving it at one block, and readers never use it.
    if (w.entries > 0 && header[TagHeader::kHasKeys] == 0)
        problem(tagName + " はキーを持つのに見出しのバイト 246 が 0 です");
    edges_.push_back({tagName + " の最初の葉 ", LittleEndian::read32(header, TagHeader::kFirstLeaf),
                      w.firstLeaf});
    edges_.push_back(
        {tagName + " の最後の葉 ", LittleEndian::read32(header, TagHeader::kLastLeaf), w.lastLeaf});
}

void MdxChecker::checkEdges() {
    // A first or last leaf naming a block no tree holds is what xbase64 leaves when it
    // unlinks that leaf; naming a live node other than the edge leaf, or a page outside
    // the file's blocks, contradicts the tree.
    for (const Edge& e : edges_) {
        if (e.named == 0 || e.named == e.actual) continue;
        const bool outside =
            e.named < kFirstBlockPage || std::uint64_t{e.named} + pagesPerBlock_ > pageCount_;
        if (outside || owners_.count(e.named) != 0)
            problem(e.what + std::to_string(e.named) + " が実際の " + std::to_string(e.actual) +
                    " と違います");
    }
}

bool MdxChecker::walk(Walk& w, std::uint32_t page, int depth, Bytes& last) {
    const std::string where = "タグ " + w.tag.name + " の節";
    if (depth > kMaxDepth) {
        problem(where + "が深すぎます");
        return false;
    }
    if (!claim(page, where)) return false;
    ++w.nodes;
    const Bytes block = readBlock(page);
    const MdxNode node(BytesView(block), w.tag.itemLength, w.tag.keyLength);
    const std::uint32_t count = node.count();
    const std::string at = where + " " + std::to_string(page);
    if (!node.countFits()) {
        problem(at + " のキーの数 " + std::to_string(count) + " がブロックに収まりません");
        return false;
    }
    if (count > w.tag.maxKeys)
        problem(at + " のキーの数 " + std::to_string(count) + " が最大数を越えています");
    if (!node.inner()) {
        checkLeaf(w, page, node, depth, last);
        return true;
    }
    for (std::size_t i = 0; i <= count; ++i) {
        Bytes childLast;
        if (!walk(w, node.pointer(i), depth + 1, childLast)) return false;
        if (i == count) {
            last = childLast;
            break;
        }
        // An inner key is the last key of the subtree on its left.
        if (childLast != node.key(i))
            problem(at + " のキー " + std::to_string(i) + " が子 " +
                    std::to_string(node.pointer(i)) + " の最後のキーと違います");
    }
    return true;
}

void MdxChecker::checkLeaf(Walk& w, std::uint32_t page, const MdxNode& node, int depth,
                           Bytes& last) {
    const std::uint32_t count = node.count();
    const std::string at = "タグ " + w.tag.name + " の葉 " + std::to_string(page);
    if (w.leafDepth < 0) {
        w.leafDepth = depth;
        w.firstLeaf = page;
    } else if (w.leafDepth != depth) {
        problem(at + " の深さ " + std::to_string(depth) + " が他の葉 (" +
                std::to_string(w.leafDepth) + ") と違います");
    }
    w.lastLeaf = page;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t record = node.pointer(i);
        const BytesView key = node.key(i);
        if (record == 0) problem(at + " の項目 " + std::to_string(i) + " のレコード番号が 0 です");
        if (w.havePrevious) {
            try {
                const int order =
                    KeyOrder::compareEntries(w.tag, w.previousKey, w.previousRecord, key, record);
                // Equal values in two byte forms (N keys of two digit counts) are out of
                // order for a program that orders equal keys by their bytes, in either order.
                const bool twoForms =
                    w.previousKey != key && KeyOrder::compare(w.tag, w.previousKey, key) == 0;
                if (order >= 0 || twoForms)
                    problem(at + " の項目 " + std::to_string(i) + " (レコード " +
                            std::to_string(record) + ") " +
                            (twoForms ? "のキーがその前の項目と同じ値で別のバイトの形です (数値キー"
                                        "の桁数の書き方が違うキーが混じっています)"
                                      : "がその前の項目より前の順です"));
                else if (w.tag.unique && KeyOrder::compare(w.tag, w.previousKey, key) == 0)
                    problem(at + " の項目 " + std::to_string(i) +
                            " のキーが一意のタグで重なっています");
            } catch (const DbError& e) {
                problem(at + " の項目 " + std::to_string(i) + ": " + e.what());
            }
        }
        w.havePrevious = true;
        w.previousKey.assign(key);
        w.previousRecord = record;
        ++w.entries;
    }
    if (count > 0)
        last.assign(node.key(count - 1));
    else if (depth > 0)
        problem(at + " は空の葉です");
}

}  // namespace db
