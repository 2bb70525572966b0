#include "MdxIndex.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <unordered_set>

#include "AsciiText.h"
#include "Date.h"
#include "DbError.h"
#include "LittleEndian.h"
#include "MdxChecker.h"
#include "MdxCreator.h"
#include "MdxInsertPlanner.h"
#include "MdxNode.h"
#include "PathText.h"

namespace db {
namespace {

using Layout = MdxLayout;
using FileHeader = MdxLayout::FileHeader;
using TagTable = MdxLayout::TagTable;
using TagHeader = MdxLayout::TagHeader;
constexpr std::uint32_t kPage = MdxLayout::kPage;

}  // namespace

MdxIndex MdxIndex::open(const std::filesystem::path& path) {
    MdxIndex index(FileSystem::current().open(path, FileSystem::Mode::Read));
    return index;
}

MdxIndex MdxIndex::openForUpdate(const std::filesystem::path& path) {
    MdxIndex index(FileSystem::current().open(path, FileSystem::Mode::ReadWrite));
    index.writable_ = true;
    return index;
}

MdxIndex MdxIndex::readThrough(std::unique_ptr<File> file) {
    MdxIndex index(std::move(file));
    return index;
}

MdxIndex::MdxIndex(std::unique_ptr<File> file) : file_(std::move(file)) { load(); }

void MdxIndex::load() {
    size_ = file_->size();
    window_.clear();
    tags_.clear();
    const Bytes head = file_->readAt(0, TagTable::kStart);
    if (head.size() < TagTable::kStart)
        fail("見出しが短すぎます (" + std::to_string(head.size()) + " バイト)");
    const auto version = static_cast<unsigned char>(head[FileHeader::kVersion]);
    const auto entrySize = static_cast<unsigned char>(head[FileHeader::kTagEntrySize]);
    if (version == FileHeader::kVersionLevel7 || entrySize != TagTable::kEntrySize)
        fail("レベル 7 形式の索引には対応していません (版 " + std::to_string(version) +
             "、タグ項目 " + std::to_string(entrySize) + " バイト)");
    blockSize_ = LittleEndian::read16(head, FileHeader::kBlockSize);
    if (blockSize_ < Layout::kMinBlock || blockSize_ % kPage != 0)
        fail("ブロックの大きさ " + std::to_string(blockSize_) + " が不正です");
    const std::size_t maxTags = static_cast<unsigned char>(head[FileHeader::kTagSlots]);
    const std::size_t count = LittleEndian::read16(head, FileHeader::kTagCount);
    if (count > maxTags || count > TagTable::kMaxTags)
        fail("タグの数 " + std::to_string(count) + " がタグ表 (" + std::to_string(maxTags) +
             " 項目) を越えています");
    const std::size_t entry = TagTable::kEntrySize;
    const Bytes table = file_->readAt(TagTable::kStart, count * entry);
    if (table.size() < count * entry) fail("タグ表がファイルの終わりを越えています");
    for (std::size_t i = 0; i < count; ++i)
        tags_.push_back(readTag(BytesView(table).substr(i * entry, entry)));
}

std::string MdxIndex::name() const { return pathText(file_->path().filename()); }

void MdxIndex::fail(const std::string& why) const {
    throw DbError("索引ファイル " + name() + " が壊れています: " + why);
}

void MdxIndex::readBlock(std::uint32_t page, const std::function<std::string()>& what, Bytes& block,
                         bool readAhead) {
    const std::uint64_t offset = std::uint64_t{page} * kPage;
    if (page == 0) fail(what() + "がページ 0 (ファイルの見出し) を指しています");
    if (offset + blockSize_ > size_)
        fail(what() + "のページ " + std::to_string(page) + " がファイルの終わり (" +
             std::to_string(size_) + " バイト) を越えています");
    const bool inWindow =
        offset >= windowOffset_ && offset + blockSize_ <= windowOffset_ + window_.size();
    if (!inWindow && !readAhead) {
        block.resize(blockSize_);
        block.resize(file_->readInto(offset, block.data(), blockSize_));
        if (block.size() < blockSize_)
            fail(what() + "のページ " + std::to_string(page) + " が読めません");
        return;
    }
    if (!inWindow) {
        // A window of the following pages is read with the block: the leaves of a tree
        // grown in key order lie side by side, so a search for many keys in order, or a
        // walk, reads the file once a window instead of once a block.
        const std::uint64_t length = std::min<std::uint64_t>(kReadWindow, size_ - offset);
        window_.resize(length);
        windowOffset_ = offset;
        window_.resize(file_->readInto(offset, window_.data(), length));
        if (window_.size() < blockSize_) {
            window_.clear();
            fail(what() + "のページ " + std::to_string(page) + " が読めません");
        }
    }
    block.assign(window_, offset - windowOffset_, blockSize_);
}

MdxTag MdxIndex::readTag(BytesView tableEntry) {
    MdxTag tag;
    tag.name = AsciiText::untilNul(tableEntry.substr(TagTable::kName, TagTable::kNameLength));
    tag.headerPage = LittleEndian::read32(tableEntry, TagTable::kHeaderPage);
    const std::string what = "タグ " + tag.name + " の見出し";
    Bytes header;
    readBlock(
        tag.headerPage, [&]() -> const std::string& { return what; }, header);
    tag.rootPage = LittleEndian::read32(header, TagHeader::kRoot);
    const auto flags = static_cast<unsigned char>(header[TagHeader::kFlags]);
    tag.keyType = header[TagHeader::kKeyType];
    tag.keyLength = LittleEndian::read16(header, TagHeader::kKeyLength);
    tag.maxKeys = LittleEndian::read16(header, TagHeader::kMaxKeys);
    tag.itemLength = LittleEndian::read16(header, TagHeader::kItemLength);
    tag.unique = (flags & TagHeader::kFlagUnique) != 0 || header[TagHeader::kUnique] != 0;
    tag.descending = (flags & TagHeader::kFlagDescending) != 0;
    tag.keyExpression = AsciiText::untilNul(
        BytesView(header).substr(TagHeader::kExpression, TagHeader::kExpressionLength));
    if (header[TagHeader::kHasFor] != 0 && TagHeader::kForText < header.size())
        tag.forExpression = AsciiText::untilNul(BytesView(header).substr(TagHeader::kForText));

    if (tag.keyType != 'C' && tag.keyType != 'N' && tag.keyType != 'D')
        fail(what + "のキーの型 '" + std::string(1, tag.keyType) + "' は読めません");
    const std::size_t expected = tag.keyType == 'N'   ? Layout::kNumberKeyLength
                                 : tag.keyType == 'D' ? Layout::kDateKeyLength
                                                      : tag.keyLength;
    if (tag.keyLength == 0 || tag.keyLength > Layout::kMaxKeyLength || tag.keyLength != expected)
        fail(what + "のキーの長さ " + std::to_string(tag.keyLength) + " が不正です");
    if (tag.itemLength < tag.keyLength + MdxLayout::Node::kPointer ||
        MdxNode::kEntries + tag.itemLength > blockSize_)
        fail(what + "の項目の長さ " + std::to_string(tag.itemLength) + " が不正です");
    return tag;
}

void MdxIndex::checkNodePage(const MdxTag& tag, std::uint32_t page, std::uint64_t fileSize) const {
    // Called for every node a walk reads: the message is made only when it is needed.
    const auto named = [&] { return "タグ " + tag.name + " のページ " + std::to_string(page); };
    if (page < Layout::kFirstBlockPage) fail(named() + " がファイルの見出しを指しています");
    const std::uint32_t pagesPerBlock = blockSize_ / kPage;
    for (const MdxTag& other : tags_)
        if (std::uint64_t{page} + pagesPerBlock > other.headerPage &&
            page < std::uint64_t{other.headerPage} + pagesPerBlock)
            fail(named() + " がタグ " + other.name + " の見出しと重なっています");
    if (std::uint64_t{page} * kPage + blockSize_ > fileSize)
        fail(named() + " がファイルの終わり (" + std::to_string(fileSize) +
             " バイト) を越えています");
}

std::pair<std::uint32_t, bool> MdxIndex::nodeShape(const MdxTag& tag, std::uint32_t page,
                                                   BytesView block) const {
    const MdxNode node(block, tag.itemLength, tag.keyLength);
    if (!node.countFits())
        fail("タグ " + tag.name + " のページ " + std::to_string(page) + " のキーの数 " +
             std::to_string(node.count()) + " がブロックに収まりません");
    return {node.count(), node.inner()};
}

void MdxIndex::readNode(const MdxTag& tag, std::uint32_t page, Node& node, bool readAhead) {
    checkNodePage(tag, page, size_);
    readBlock(
        page, [&] { return "タグ " + tag.name + " "; }, node.block, readAhead);
    node.page = page;
    std::tie(node.count, node.inner) = nodeShape(tag, page, node.block);
}

std::uint64_t MdxIndex::countKeys(const MdxTag& tag) const {
    // A node this close after the one before is read with it, the bytes between them too.
    constexpr std::uint64_t kGap = 8192;
    constexpr std::uint64_t kMaxRead = std::uint64_t{1} << 20;
    const auto offset = [](std::uint32_t page) { return std::uint64_t{page} * kPage; };
    // The tree as it is now: another program may have grown the file, or the tag a new
    // root, since the headers were read.
    const std::uint64_t fileSize = file_->size();
    Bytes root(4, '\0');
    if (file_->readInto(offset(tag.headerPage), root.data(), root.size()) < root.size())
        fail("タグ " + tag.name + " の見出しが読めません");
    std::vector<bool> seen(fileSize / kPage);
    std::uint64_t keys = 0;
    std::vector<std::uint32_t> level{LittleEndian::read32(root, 0)};
    std::vector<std::uint32_t> below;  // the next level's pages
    std::unique_ptr<char[]> run;       // the nodes read together
    std::size_t capacity = 0;
    while (!level.empty()) {
        // A tree grown in key order mostly lists its nodes in page order already.
        if (!std::is_sorted(level.begin(), level.end())) std::sort(level.begin(), level.end());
        below.clear();
        for (std::size_t first = 0; first < level.size();) {
            std::size_t end = first + 1;
            while (end < level.size() &&
                   offset(level[end]) - offset(level[end - 1]) <= blockSize_ + kGap &&
                   offset(level[end]) + blockSize_ - offset(level[first]) <= kMaxRead)
                ++end;
            for (std::size_t i = first; i < end; ++i) {
                checkNodePage(tag, level[i], fileSize);
                if (seen[level[i]])
                    fail("タグ " + tag.name + " のページ " + std::to_string(level[i]) +
                         " が二度参照されています (循環)");
                seen[level[i]] = true;
            }
            const std::uint64_t from = offset(level[first]);
            const auto length =
                static_cast<std::size_t>(offset(level[end - 1]) + blockSize_ - from);
            if (capacity < length) {
                // Left uninitialised: the read fills what is looked at.
                run = std::make_unique_for_overwrite<char[]>(length);
                capacity = length;
            }
            if (file_->readInto(from, run.get(), length) < length)
                fail("タグ " + tag.name + " のページ " + std::to_string(level[end - 1]) +
                     " が読めません");
            for (std::size_t i = first; i < end; ++i) {
                const BytesView block(run.get() + (offset(level[i]) - from), blockSize_);
                const auto [count, inner] = nodeShape(tag, level[i], block);
                if (!inner) {
                    keys += count;
                    continue;
                }
                const MdxNode node(block, tag.itemLength, tag.keyLength);
                for (std::size_t c = 0; c <= count; ++c) below.push_back(node.pointer(c));
            }
            first = end;
        }
        level.swap(below);
    }
    return keys;
}

std::vector<MdxIndex::Entry> MdxIndex::entries(const MdxTag& tag) {
    std::vector<Entry> out;
    forEachEntry(tag, [&](const LeafEntry& e) { out.push_back({Bytes(e.key), e.record}); });
    return out;
}

void MdxIndex::forEachEntry(const MdxTag& tag, const std::function<void(const LeafEntry&)>& visit) {
    std::unordered_set<std::uint32_t> seen;
    // Pages still to walk, the next one last: children are pushed in reverse order.
    std::vector<std::uint32_t> pending{tag.rootPage};
    Node node;
    while (!pending.empty()) {
        const std::uint32_t page = pending.back();
        pending.pop_back();
        if (!seen.insert(page).second)
            fail("タグ " + tag.name + " のページ " + std::to_string(page) +
                 " が二度参照されています (循環)");
        readNode(tag, page, node);
        const MdxNode view = node.view(tag);
        if (node.inner) {
            for (std::size_t i = node.count + 1; i-- > 0;) pending.push_back(view.pointer(i));
            continue;
        }
        for (std::uint32_t i = 0; i < node.count; ++i)
            visit({view.key(i), view.pointer(i), page, i});
    }
}

void MdxIndex::create(const std::filesystem::path& path, const std::string& tableBaseName,
                      std::uint8_t languageDriver, const std::vector<MdxTagDef>& tags,
                      std::uint32_t blockSize) {
    MdxCreator::write(path, tableBaseName, languageDriver, tags, blockSize);
}

MdxChanges MdxIndex::planInsert(const std::vector<TagInsert>& inserts) {
    return planInsert(inserts, RecordLimit{});
}

MdxChanges MdxIndex::planInsert(const std::vector<TagInsert>& inserts, const RecordLimit& limit) {
    return planChange({}, inserts, limit);
}

const MdxTag& MdxIndex::tagNamed(const std::string& name) const {
    const auto tag =
        std::find_if(tags_.begin(), tags_.end(), [&](const MdxTag& t) { return t.name == name; });
    if (tag == tags_.end())
        throw DbError("索引ファイル " + this->name() + " にタグ " + name + " がありません");
    return *tag;
}

MdxChanges MdxIndex::planChange(const std::vector<TagChange>& changes,
                                const std::vector<TagInsert>& inserts, const RecordLimit& limit) {
    // Another program may have written the file since it was opened (the caller holds
    // the index lock now): the headers are read again.
    load();
    MdxInsertPlanner planner(*file_, name(), blockSize_, tags_, limit);
    for (const auto& change : changes)
        planner.change(tagNamed(change.tagName), change.removed, change.added);
    for (const auto& insert : inserts) planner.insert(tagNamed(insert.tagName), insert.entries);
    return planner.finish();
}

MdxIndex::TreeShape MdxIndex::shapeOf(const MdxTag& tag) {
    TreeShape shape;
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::uint32_t> level{tag.rootPage};
    Node node;
    for (;;) {
        // A level is inner when its first node is (every leaf of a tree lies at one depth).
        std::vector<std::uint32_t> below;
        for (const std::uint32_t page : level) {
            if (!seen.insert(page).second)
                fail("タグ " + tag.name + " のページ " + std::to_string(page) +
                     " が二度参照されています (循環)");
            readNode(tag, page, node);
            if (!node.inner) {
                shape.leaves = level.size();
                return shape;
            }
            ++shape.inner;
            const MdxNode view = node.view(tag);
            for (std::size_t i = 0; i <= node.count; ++i) below.push_back(view.pointer(i));
        }
        level = std::move(below);
    }
}

MdxIndex::InsertBound MdxIndex::insertBound(std::uint64_t entries) {
    load();
    if (entries == 0) return {};
    std::vector<std::pair<const MdxTag*, TreeShape>> trees;
    trees.reserve(tags_.size());
    for (const MdxTag& tag : tags_) trees.emplace_back(&tag, shapeOf(tag));
    return boundFor(trees, entries, entries);
}

MdxIndex::InsertBound MdxIndex::changeBound(const std::vector<std::string>& tagNames,
                                            std::uint64_t removed, std::uint64_t added) {
    // Inner nodes on the changes' paths up to which only the path is read.
    constexpr std::uint64_t kPathNodes = 1024;
    load();
    const std::uint64_t touched = removed + added;
    if (tagNames.empty() || touched == 0) return {};
    std::vector<std::pair<const MdxTag*, TreeShape>> trees;
    trees.reserve(tagNames.size());
    for (const std::string& name : tagNames) {
        const MdxTag& tag = tagNamed(name);
        const std::uint64_t levels = innerLevels(tag);
        // Each change reaches one leaf and the inner nodes on its path from the root. A tree
        // of one or two levels is read whole in two reads.
        if (levels >= 2 && touched <= kPathNodes / levels)
            trees.emplace_back(&tag, TreeShape{touched * levels, touched});
        else
            trees.emplace_back(&tag, shapeOf(tag));
    }
    return boundFor(trees, touched, added);
}

std::uint64_t MdxIndex::innerLevels(const MdxTag& tag) {
    Node node;
    std::uint32_t page = tag.rootPage;
    for (std::uint64_t levels = 0;; ++levels) {
        // A walk longer than the pages the file holds is a loop in a damaged file.
        if (levels > pageCount()) fail("タグ " + tag.name + " の木が循環しています");
        readNode(tag, page, node, false);
        if (!node.inner) return levels;
        page = node.view(tag).pointer(0);
    }
}

MdxIndex::InsertBound MdxIndex::boundFor(
    const std::vector<std::pair<const MdxTag*, TreeShape>>& trees, std::uint64_t touched,
    std::uint64_t added) {
    InsertBound bound;
    std::uint64_t changedBlocks = 0;
    for (const auto& [tag, shape] : trees) {
        changedBlocks += std::min(touched, shape.leaves) + shape.inner;
        if (added == 0) continue;
        const std::uint64_t r = added;
        std::uint64_t leafSplits = r;
        if (tag->maxKeys >= 3) {
            const std::uint64_t perSplit = (tag->maxKeys - 1u) / 2 + 2;
            leafSplits =
                std::min(r, 2 * std::min(r, shape.leaves) + (2 * r + perSplit - 1) / perSplit);
        }
        const std::uint64_t innerSplits = leafSplits + shape.inner;
        // Each new level halves the splits below it, and its root's split takes one block
        // more.
        const std::uint64_t rootSplits = std::bit_width(innerSplits) + 1;
        bound.newBlocks += leafSplits + innerSplits + rootSplits;
    }
    const std::uint64_t pagesPerBlock = blockSize_ / kPage;
    changedBlocks = std::min(changedBlocks, pageCount() / pagesPerBlock);
    const std::uint64_t headers = 1 + trees.size();  // the file header and the tag headers
    bound.changedRanges = headers + changedBlocks;
    bound.changedBytes = headers * kPage + changedBlocks * blockSize_;
    return bound;
}

void MdxIndex::apply(const MdxChanges& changes) { writePages(changes, false); }

void MdxIndex::restore(const MdxChanges& changes) { writePages(changes, true); }

void MdxIndex::writePages(const MdxChanges& changes, bool undo) {
    if (!writable_) throw DbError("索引ファイル " + name() + " は読み取り専用で開かれています");
    const auto image = [&](const MdxChanges::PageWrite& write) -> const Bytes& {
        return undo ? write.before : write.after;
    };
    // Pages that follow each other on the disk go out in one write (the pages come in
    // ascending order).
    Bytes run;
    std::uint64_t runAt = 0;
    const auto flush = [&] {
        if (!run.empty()) file_->writeAt(runAt, run);
        run.clear();
    };
    const auto write = [&](const MdxChanges::PageWrite& page) {
        const std::uint64_t at = std::uint64_t{page.page} * kPage;
        if (run.empty() || runAt + run.size() != at) {
            flush();
            runAt = at;
        }
        run += image(page);
    };
    // Blocks past the old end first, so that no page the header will count is missing;
    // then the pages in place; the file header, which counts the pages, last.
    for (const auto& page : changes.pages)
        if (page.before.empty() && !undo) write(page);
    flush();
    for (const auto& page : changes.pages)
        if (page.page != 0 && !page.before.empty()) write(page);
    flush();
    for (const auto& page : changes.pages)
        if (page.page == 0) write(page);
    flush();
    file_->sync();
    load();
}

std::vector<std::string> MdxIndex::check() { return MdxChecker(*file_, name()).run(); }

double MdxIndex::numberKey(BytesView key) {
    if (key.size() != Layout::kNumberKeyLength)
        throw DbError("数値の索引キーの長さ " + std::to_string(key.size()) + " が不正です");
    // Byte 0: 0x34 + digits before the decimal point; byte 1 bit 7: negative; from byte 2
    // the digits, two to a byte, high nibble first.
    const int exponent = static_cast<unsigned char>(key[0]) - 0x34;
    double value = 0;
    double scale = 0.1;
    for (std::size_t i = 2; i < Layout::kNumberKeyLength; ++i) {
        const auto byte = static_cast<unsigned char>(key[i]);
        value += (byte >> 4) * scale;
        scale /= 10;
        value += (byte & 0x0F) * scale;
        scale /= 10;
    }
    value *= std::pow(10.0, exponent);
    return (static_cast<unsigned char>(key[1]) & 0x80) != 0 ? -value : value;
}

std::string MdxIndex::keyText(const KeyDescription& tag, BytesView key) {
    if (tag.keyType == 'N') {
        char text[64];
        std::snprintf(text, sizeof text, "%.15g", numberKey(key));
        return text;
    }
    if (tag.keyType == 'D' && key.size() == Layout::kDateKeyLength) {
        const std::uint64_t bits = LittleEndian::read64(key, 0);
        double day = 0;
        std::memcpy(&day, &bits, sizeof day);
        if (!std::isfinite(day) || std::abs(day) > 1e9) return "?";
        return Date::fromJulianDay(std::llround(day)).toIso();
    }
    return std::string(key);
}

}  // namespace db
