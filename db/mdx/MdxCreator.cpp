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
#include "PathText.h"

namespace db {
namespace {

constexpr std::uint32_t kPage = 512;
// Block sizes the header can state: whole pages, at least the 1024 bytes a tag header's
// FOR text needs.
constexpr std::uint32_t kMinBlock = 1024;
constexpr std::uint32_t kMaxBlock = 32768;
// Pages 0-3: the file header and the tag table of 48 entries of 32 bytes from byte 544.
constexpr std::uint32_t kHeaderPages = 4;
constexpr std::size_t kTagTable = 544;
constexpr std::size_t kTagEntry = 32;
constexpr std::size_t kTagEntries = 48;
constexpr std::size_t kMaxTags = 47;
constexpr std::size_t kMaxName = 10;
constexpr std::size_t kMaxExpression = 220;
// The FOR text lies from byte 762 of the tag header block, NUL-terminated, within the
// block's first 1024 bytes.
constexpr std::size_t kForText = 762;
constexpr std::size_t kMaxFor = kMinBlock - kForText - 1;
constexpr std::size_t kMaxKeyLength = 240;
// The header keeps the first 8 bytes of the table's name, as the BDE does.
constexpr std::size_t kBaseName = 8;

void put16(Bytes& bytes, std::size_t at, std::uint16_t v) {
    LittleEndian::write16(bytes.data() + at, v);
}
void put32(Bytes& bytes, std::size_t at, std::uint32_t v) {
    LittleEndian::write32(bytes.data() + at, v);
}

void putDate(Bytes& bytes, std::size_t at, const Date& day) {
    bytes[at] = static_cast<char>(day.year - 1900);
    bytes[at + 1] = static_cast<char>(day.month);
    bytes[at + 2] = static_cast<char>(day.day);
}

// True for a key that is one field's name (letters, digits and '_', not starting with a
// digit): dBASE marks such a tag in byte 480 of its header.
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
    if (tag.name.empty() || tag.name.size() > kMaxName || tag.name.find('\0') != std::string::npos)
        refuse("タグ名は 1 から 10 バイトです");
    if (tag.keyExpression.empty() || tag.keyExpression.size() > kMaxExpression ||
        tag.keyExpression.find('\0') != std::string::npos)
        refuse("キー式は 1 から 220 バイトです");
    if (tag.forExpression.size() > kMaxFor || tag.forExpression.find('\0') != std::string::npos)
        refuse("FOR 式は 261 バイトまでです");
    const bool fits = tag.keyType == 'C'   ? tag.keyLength >= 1 && tag.keyLength <= kMaxKeyLength
                      : tag.keyType == 'N' ? tag.keyLength == 12
                      : tag.keyType == 'D' ? tag.keyLength == 8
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
    if (blockSize < kMinBlock || blockSize > kMaxBlock || blockSize % kPage != 0)
        throw DbError("索引ファイル " + file + " を作れません: ブロックの大きさ " +
                      std::to_string(blockSize) + " は 1024 から 32768 までの 512 の倍数です");
    const std::uint32_t pagesPerBlock = blockSize / kPage;
    if (tags.empty() || tags.size() > kMaxTags)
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
    const std::uint32_t pages =
        kHeaderPages + static_cast<std::uint32_t>(tags.size()) * 2 * pagesPerBlock;
    Bytes bytes(std::size_t{pages} * kPage, '\0');

    bytes[0] = 2;  // dBASE IV/5
    putDate(bytes, 1, today);
    std::memcpy(bytes.data() + 4, tableBaseName.data(), std::min(tableBaseName.size(), kBaseName));
    put16(bytes, 20, static_cast<std::uint16_t>(pagesPerBlock));
    put16(bytes, 22, static_cast<std::uint16_t>(blockSize));
    bytes[24] = 1;  // production index
    bytes[25] = static_cast<char>(kTagEntries);
    bytes[26] = static_cast<char>(kTagEntry);
    put16(bytes, 28, static_cast<std::uint16_t>(tags.size()));
    bytes[30] = static_cast<char>(tags.size() + 1);
    bytes[31] = static_cast<char>(languageDriver);
    put32(bytes, 32, pages);  // 36-39 first free page and 40-43 blocks available stay 0
    putDate(bytes, 44, today);
    bytes[529] = 1;

    // The tag table entries form a binary tree by name, in the order the tags were added:
    // bytes 16 and 17 hold the left and right child, byte 18 the parent (1-based, 0: none).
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
            kHeaderPages + static_cast<std::uint32_t>(i) * 2 * pagesPerBlock;
        const std::uint32_t rootPage = headerPage + pagesPerBlock;
        const std::size_t entry = kTagTable + i * kTagEntry;
        put32(bytes, entry, headerPage);
        std::memcpy(bytes.data() + entry + 4, tag.name.data(), tag.name.size());
        bytes[entry + 15] = 0x10;
        for (std::size_t k = 0; k < 3; ++k) bytes[entry + 16 + k] = static_cast<char>(links[i][k]);
        bytes[entry + 19] = 0x02;
        bytes[entry + 20] = tag.keyType;

        const std::size_t h = std::size_t{headerPage} * kPage;
        const std::uint16_t item = static_cast<std::uint16_t>((tag.keyLength + 4 + 3) & ~3);
        put32(bytes, h, rootPage);
        put32(bytes, h + 4, pagesPerBlock);  // pages its nodes take: the root leaf
        bytes[h + 8] =
            static_cast<char>(0x10 | (tag.descending ? 0x08 : 0) | (tag.unique ? 0x40 : 0));
        bytes[h + 9] = tag.keyType;
        bytes[h + 11] = static_cast<char>(languageDriver);
        put16(bytes, h + 12, tag.keyLength);
        put16(bytes, h + 14, static_cast<std::uint16_t>((blockSize - 12) / item));
        put16(bytes, h + 16, tag.keyType == 'D' ? 1 : 0);
        put16(bytes, h + 18, item);
        bytes[h + 20] = 1;  // change serial
        bytes[h + 23] = tag.unique ? 1 : 0;
        std::memcpy(bytes.data() + h + 24, tag.keyExpression.data(), tag.keyExpression.size());
        bytes[h + 245] = tag.forExpression.empty() ? 0 : 1;
        bytes[h + 246] = 0;               // no keys yet
        put32(bytes, h + 248, rootPage);  // first leaf
        put32(bytes, h + 252, rootPage);  // last leaf
        putDate(bytes, h + 257, today);
        bytes[h + 480] = isFieldName(tag.keyExpression) ? 1 : 0;
        std::memcpy(bytes.data() + h + kForText, tag.forExpression.data(),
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
