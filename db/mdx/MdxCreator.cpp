#include "MdxCreator.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "Date.h"
#include "DbError.h"
#include "File.h"
#include "LittleEndian.h"
#include "MdxLayout.h"
#include "MdxNode.h"
#include "PathText.h"

namespace db {
namespace {

using Layout = MdxLayout;
using FileHeader = MdxLayout::FileHeader;
using TagTable = MdxLayout::TagTable;
using TagHeader = MdxLayout::TagHeader;
constexpr std::uint32_t kPage = MdxLayout::kPage;

void put16(Bytes& bytes, std::size_t at, std::uint16_t v) {
    LittleEndian::write16(bytes.data() + at, v);
}
void put32(Bytes& bytes, std::size_t at, std::uint32_t v) {
    LittleEndian::write32(bytes.data() + at, v);
}

void putDate(Bytes& bytes, std::size_t at, const Date& day) {
    MdxLayout::putDay(bytes.data() + at, day);
}

// True for a key that is one field's name (letters, digits and '_', not starting with a
// digit): dBASE marks such a tag in its header (TagHeader::kFieldKey).
bool isFieldName(const std::string& expression) {
    if (expression.empty() || std::isdigit(static_cast<unsigned char>(expression[0])) != 0)
        return false;
    for (const char c : expression)
        if (std::isalnum(static_cast<unsigned char>(c)) == 0 && c != '_') return false;
    return true;
}

void checkTagDef(const std::string& file, const MdxTagDef& tag) {
    const auto refuse = [&](const std::string& why) {
        throw DbError("索引ファイル " + file + " のタグ " + tag.name + " を作れません: " + why);
    };
    if (tag.name.empty() || tag.name.size() > Layout::kMaxNameLength ||
        tag.name.find('\0') != std::string::npos)
        refuse("タグ名は 1 から 10 バイトです");
    if (tag.keyExpression.empty() || tag.keyExpression.size() > TagHeader::kExpressionLength ||
        tag.keyExpression.find('\0') != std::string::npos)
        refuse("キー式は 1 から 220 バイトです");
    if (tag.forExpression.size() > TagHeader::kMaxForLength ||
        tag.forExpression.find('\0') != std::string::npos)
        refuse("FOR 式は 261 バイトまでです");
    const bool fits = tag.keyType == 'C'
                          ? tag.keyLength >= 1 && tag.keyLength <= Layout::kMaxKeyLength
                      : tag.keyType == 'N' ? tag.keyLength == Layout::kNumberKeyLength
                      : tag.keyType == 'D' ? tag.keyLength == Layout::kDateKeyLength
                                           : false;
    if (!fits)
        refuse("キーの型 '" + std::string(1, tag.keyType) + "' と長さ " +
               std::to_string(tag.keyLength) + " は使えません (C は 1-240、N は 12、D は 8)");
}

}  // namespace

void MdxCreator::write(const std::filesystem::path& path, const std::string& tableBaseName,
                       std::uint8_t languageDriver, const std::vector<MdxTagDef>& tags,
                       std::uint32_t blockSize) {
    const std::string file = pathText(path.filename());
    if (blockSize < Layout::kMinBlock || blockSize > Layout::kMaxBlock || blockSize % kPage != 0)
        throw DbError("索引ファイル " + file + " を作れません: ブロックの大きさ " +
                      std::to_string(blockSize) + " は 1024 から 32768 までの 512 の倍数です");
    const std::uint32_t pagesPerBlock = blockSize / kPage;
    if (tags.empty() || tags.size() > TagTable::kMaxTags)
        throw DbError("索引ファイル " + file + " を作れません: タグの数 " +
                      std::to_string(tags.size()) + " は 1 から 47 です");
    std::set<std::string> names;
    for (const auto& tag : tags) {
        checkTagDef(file, tag);
        if (!names.insert(tag.name).second)
            throw DbError("索引ファイル " + file + " を作れません: タグ " + tag.name +
                          " が二つあります");
    }
    const Date today = Date::today();
    // Each tag takes two blocks: its header block, then its root leaf.
    const std::uint32_t pages =
        Layout::kFirstBlockPage + static_cast<std::uint32_t>(tags.size()) * 2 * pagesPerBlock;
    Bytes bytes(std::size_t{pages} * kPage, '\0');

    bytes[FileHeader::kVersion] = FileHeader::kVersionIV;
    putDate(bytes, FileHeader::kCreated, today);
    std::memcpy(bytes.data() + FileHeader::kTableName, tableBaseName.data(),
                std::min(tableBaseName.size(), FileHeader::kTableNameLength));
    put16(bytes, FileHeader::kPagesPerBlock, static_cast<std::uint16_t>(pagesPerBlock));
    put16(bytes, FileHeader::kBlockSize, static_cast<std::uint16_t>(blockSize));
    bytes[FileHeader::kProduction] = 1;
    bytes[FileHeader::kTagSlots] = static_cast<char>(FileHeader::kTagSlotsStated);
    bytes[FileHeader::kTagEntrySize] = static_cast<char>(TagTable::kEntrySize);
    put16(bytes, FileHeader::kTagCount, static_cast<std::uint16_t>(tags.size()));
    bytes[FileHeader::kTagsPlusOne] = static_cast<char>(tags.size() + 1);
    bytes[FileHeader::kLanguageDriver] = static_cast<char>(languageDriver);
    // The first free block and the blocks available (bytes 36-43) stay 0.
    put32(bytes, FileHeader::kPageCount, pages);
    putDate(bytes, FileHeader::kUpdated, today);
    bytes[FileHeader::kTagFlag] = 1;

    // The tag table entries form a binary tree by name, in the order the tags were added:
    // links 0 and 1 are the left and right child, link 2 the parent (1-based, 0: none).
    std::vector<std::array<std::uint8_t, 3>> links(tags.size(), {0, 0, 0});
    for (std::size_t i = 1; i < tags.size(); ++i) {
        std::size_t at = 0;
        for (;;) {
            const int side = tags[i].name < tags[at].name ? 0 : 1;
            if (links[at][side] == 0) {
                links[at][side] = static_cast<std::uint8_t>(i + 1);
                links[i][2] = static_cast<std::uint8_t>(at + 1);
                break;
            }
            at = links[at][side] - 1u;
        }
    }

    for (std::size_t i = 0; i < tags.size(); ++i) {
        const MdxTagDef& tag = tags[i];
        const std::uint32_t headerPage =
            Layout::kFirstBlockPage + static_cast<std::uint32_t>(i) * 2 * pagesPerBlock;
        const std::uint32_t rootPage = headerPage + pagesPerBlock;
        const std::size_t entry = TagTable::kStart + i * TagTable::kEntrySize;
        put32(bytes, entry + TagTable::kHeaderPage, headerPage);
        std::memcpy(bytes.data() + entry + TagTable::kName, tag.name.data(), tag.name.size());
        bytes[entry + TagTable::kKeyFormat] = 0x10;
        for (std::size_t k = 0; k < 3; ++k)
            bytes[entry + TagTable::kLinks + k] = static_cast<char>(links[i][k]);
        bytes[entry + TagTable::kReserved] = 0x02;
        bytes[entry + TagTable::kKeyType] = tag.keyType;

        const std::size_t h = std::size_t{headerPage} * kPage;
        // An entry: the pointer and the key, padded to a multiple of 4 bytes.
        const std::uint16_t item =
            static_cast<std::uint16_t>((tag.keyLength + MdxLayout::Node::kPointer + 3) & ~3);
        put32(bytes, h + TagHeader::kRoot, rootPage);
        // The pages its nodes take: the root leaf.
        put32(bytes, h + TagHeader::kPagesUsed, pagesPerBlock);
        bytes[h + TagHeader::kFlags] = static_cast<char>(
            TagHeader::kFlagBase | (tag.descending ? TagHeader::kFlagDescending : 0) |
            (tag.unique ? TagHeader::kFlagUnique : 0));
        bytes[h + TagHeader::kKeyType] = tag.keyType;
        bytes[h + TagHeader::kLanguageDriver] = static_cast<char>(languageDriver);
        put16(bytes, h + TagHeader::kKeyLength, tag.keyLength);
        put16(bytes, h + TagHeader::kMaxKeys,
              static_cast<std::uint16_t>(MdxNode::capacity(blockSize, item)));
        put16(bytes, h + TagHeader::kSecondaryType, tag.keyType == 'D' ? 1 : 0);
        put16(bytes, h + TagHeader::kItemLength, item);
        bytes[h + TagHeader::kSerial] = 1;
        bytes[h + TagHeader::kUnique] = tag.unique ? 1 : 0;
        std::memcpy(bytes.data() + h + TagHeader::kExpression, tag.keyExpression.data(),
                    tag.keyExpression.size());
        bytes[h + TagHeader::kHasFor] = tag.forExpression.empty() ? 0 : 1;
        bytes[h + TagHeader::kHasKeys] = 0;  // no keys yet
        put32(bytes, h + TagHeader::kFirstLeaf, rootPage);
        put32(bytes, h + TagHeader::kLastLeaf, rootPage);
        putDate(bytes, h + TagHeader::kCreated, today);
        bytes[h + TagHeader::kFieldKey] = isFieldName(tag.keyExpression) ? 1 : 0;
        std::memcpy(bytes.data() + h + TagHeader::kForText, tag.forExpression.data(),
                    tag.forExpression.size());
        // The root leaf block stays zero: no keys.
    }

    FileSystem& fs = FileSystem::current();
    const auto out = fs.create(path);
    out->writeAt(0, bytes);
    out->sync();
    fs.syncFolder(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."));
}

}  // namespace db
