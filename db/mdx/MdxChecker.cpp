#include "MdxChecker.h"

#include <utility>

#include "DbError.h"
#include "KeyOrder.h"
#include "LittleEndian.h"

namespace db {
namespace {

constexpr std::uint32_t kPage = 512;
constexpr std::uint32_t kFirstBlockPage = 4;
constexpr std::size_t kTagTable = 544;
constexpr std::size_t kTagEntry = 32;
constexpr std::size_t kMaxProblems = 50;
constexpr int kMaxDepth = 40;

std::string untilNul(BytesView bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); }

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
    const Bytes head = file_.readAt(0, kTagTable);
    if (head.size() < kTagTable) {
        problem("見出しが短すぎます");
        return problems_;
    }
    blockSize_ = LittleEndian::read16(head, 22);
    pagesPerBlock_ = LittleEndian::read16(head, 20);
    pageCount_ = LittleEndian::read32(head, 32);
    if (pagesPerBlock_ < 2 || blockSize_ != pagesPerBlock_ * kPage) {
        problem("ブロックの大きさ " + std::to_string(blockSize_) + " とページ数 " +
                std::to_string(pagesPerBlock_) + " が合いません");
        return problems_;
    }
    if (std::uint64_t{pageCount_} * kPage > size_)
        problem("見出しのページ数 " + std::to_string(pageCount_) + " がファイルの大きさ " +
                std::to_string(size_) + " を越えています");
    const std::size_t count = LittleEndian::read16(head, 28);
    const std::size_t maxTags = static_cast<unsigned char>(head[25]);
    if (count > maxTags || kTagTable + count * kTagEntry > std::size_t{kFirstBlockPage} * kPage) {
        problem("タグの数 " + std::to_string(count) + " がタグ表に収まりません");
        return problems_;
    }
    const Bytes table = file_.readAt(kTagTable, count * kTagEntry);
    // Every tag header block is claimed before any tree, so that a node on one is seen.
    for (std::size_t i = 0; i < count; ++i) {
        const BytesView entry = BytesView(table).substr(i * kTagEntry, kTagEntry);
        claim(LittleEndian::read32(entry, 0),
              "タグ " + untilNul(entry.substr(4, 11)) + " の見出し");
    }
    for (std::size_t i = 0; i < count; ++i)
        checkTag(BytesView(table).substr(i * kTagEntry, kTagEntry));
    // The free list, if any, runs through blocks no tag uses.
    std::uint32_t free = LittleEndian::read32(head, 36);
    for (std::uint32_t steps = 0; free != 0 && steps <= pageCount_; ++steps) {
        if (!claim(free, "空きブロック")) break;
        free = LittleEndian::read32(readBlock(free), 4);
    }
    return problems_;
}

void MdxChecker::checkTag(BytesView tableEntry) {
    Walk w;
    w.tag.name = untilNul(tableEntry.substr(4, 11));
    const std::uint32_t headerPage = LittleEndian::read32(tableEntry, 0);
    if (std::uint64_t{headerPage} + pagesPerBlock_ > pageCount_ || headerPage < kFirstBlockPage)
        return;  // reported by claim
    const Bytes header = readBlock(headerPage);
    w.tag.rootPage = LittleEndian::read32(header, 0);
    w.tag.keyType = header[9];
    w.tag.keyLength = LittleEndian::read16(header, 12);
    w.tag.maxKeys = LittleEndian::read16(header, 14);
    w.tag.itemLength = LittleEndian::read16(header, 18);
    w.tag.descending = (static_cast<unsigned char>(header[8]) & 0x08) != 0;
    w.tag.unique = (static_cast<unsigned char>(header[8]) & 0x40) != 0 || header[23] != 0;
    const std::string tagName = "タグ " + w.tag.name;
    if (w.tag.keyLength == 0 || w.tag.itemLength < w.tag.keyLength + 4u ||
        w.tag.itemLength % 4 != 0 || 12u + w.tag.itemLength > blockSize_) {
        problem(tagName + " のキーの長さ " + std::to_string(w.tag.keyLength) + " と項目の長さ " +
                std::to_string(w.tag.itemLength) + " が合いません");
        return;
    }
    if (w.tag.maxKeys == 0 || 12u + std::size_t{w.tag.maxKeys} * w.tag.itemLength > blockSize_)
        problem(tagName + " の節のキーの最大数 " + std::to_string(w.tag.maxKeys) +
                " がブロックに収まりません");
    Bytes last;
    if (!walk(w, w.tag.rootPage, 0, last)) return;
    const std::uint32_t used = LittleEndian::read32(header, 4);
    if (used < w.nodes * pagesPerBlock_)
        problem(tagName + " の見出しの使用ページ数 " + std::to_string(used) + " が節の " +
                std::to_string(w.nodes * pagesPerBlock_) + " ページより少ない");
    if (w.entries > 0 && header[246] == 0)
        problem(tagName + " はキーを持つのに見出しのバイト 246 が 0 です");
    const std::uint32_t first = LittleEndian::read32(header, 248);
    const std::uint32_t lastLeaf = LittleEndian::read32(header, 252);
    if (first != 0 && first != w.firstLeaf)
        problem(tagName + " の最初の葉 " + std::to_string(first) + " が実際の " +
                std::to_string(w.firstLeaf) + " と違います");
    if (lastLeaf != 0 && lastLeaf != w.lastLeaf)
        problem(tagName + " の最後の葉 " + std::to_string(lastLeaf) + " が実際の " +
                std::to_string(w.lastLeaf) + " と違います");
}

bool MdxChecker::walk(Walk& w, std::uint32_t page, int depth, Bytes& last) {
    const std::string where = "タグ " + w.tag.name + " の節";
    if (depth > kMaxDepth) {
        problem(where + "が深すぎます");
        return false;
    }
    if (!claim(page, where)) return false;
    ++w.nodes;
    const Bytes node = readBlock(page);
    const std::uint32_t count = LittleEndian::read32(node, 0);
    const std::size_t item = w.tag.itemLength;
    const std::string at = where + " " + std::to_string(page);
    if (8 + std::uint64_t{count} * item > blockSize_) {
        problem(at + " のキーの数 " + std::to_string(count) + " がブロックに収まりません");
        return false;
    }
    if (count > w.tag.maxKeys)
        problem(at + " のキーの数 " + std::to_string(count) + " が最大数を越えています");
    const auto pointer = [&](std::size_t i) { return LittleEndian::read32(node, 8 + i * item); };
    const auto key = [&](std::size_t i) {
        return BytesView(node).substr(8 + i * item + 4, w.tag.keyLength);
    };
    const bool inner = 8 + (std::size_t{count} * item) + 4 <= blockSize_ && pointer(count) != 0;
    if (!inner) {
        checkLeaf(w, page, node, count, depth, last);
        return true;
    }
    for (std::size_t i = 0; i <= count; ++i) {
        Bytes childLast;
        if (!walk(w, pointer(i), depth + 1, childLast)) return false;
        if (i == count) {
            last = childLast;
            break;
        }
        // An inner key is the last key of the subtree on its left.
        if (childLast != key(i))
            problem(at + " のキー " + std::to_string(i) + " が子 " + std::to_string(pointer(i)) +
                    " の最後のキーと違います");
    }
    return true;
}

void MdxChecker::checkLeaf(Walk& w, std::uint32_t page, BytesView node, std::uint32_t count,
                           int depth, Bytes& last) {
    const std::string at = "タグ " + w.tag.name + " の葉 " + std::to_string(page);
    if (w.leafDepth < 0) {
        w.leafDepth = depth;
        w.firstLeaf = page;
    } else if (w.leafDepth != depth) {
        problem(at + " の深さ " + std::to_string(depth) + " が他の葉 (" +
                std::to_string(w.leafDepth) + ") と違います");
    }
    w.lastLeaf = page;
    const std::size_t item = w.tag.itemLength;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t record = LittleEndian::read32(node, 8 + i * item);
        const BytesView key = node.substr(8 + i * item + 4, w.tag.keyLength);
        if (record == 0) problem(at + " の項目 " + std::to_string(i) + " のレコード番号が 0 です");
        if (w.havePrevious) {
            try {
                const int order =
                    KeyOrder::compareEntries(w.tag, w.previousKey, w.previousRecord, key, record);
                if (order >= 0)
                    problem(at + " の項目 " + std::to_string(i) + " (レコード " +
                            std::to_string(record) + ") がその前の項目より前の順です");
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
        last.assign(node.substr(8 + (count - 1) * std::size_t{item} + 4, w.tag.keyLength));
    else if (depth > 0)
        problem(at + " は空の葉です");
}

}  // namespace db
