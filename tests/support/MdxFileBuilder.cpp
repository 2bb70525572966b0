#include "MdxFileBuilder.h"

#include "PutLittleEndian.h"

namespace testsupport {

namespace {

// The file header's fields, and where the tag table's entries lie.
constexpr std::size_t kBlockPages = 20;   // 16 bits: pages per block
constexpr std::size_t kBlockBytes = 22;   // 16 bits
constexpr std::size_t kProduction = 24;   // 1: a production index
constexpr std::size_t kMaxTags = 25;      // entries the tag table has room for
constexpr std::size_t kEntryLength = 26;  // bytes of one tag-table entry
constexpr std::size_t kTagCount = 28;     // 16 bits
constexpr std::size_t kTagTable = 544;    // the first entry, after page 0 and 32 bytes
constexpr std::size_t kEntryBytes = 32;

// A tag header's fields.
constexpr std::size_t kRoot = 0;  // 32 bits
constexpr std::size_t kFormat = 8;
constexpr std::size_t kKeyType = 9;
constexpr std::size_t kKeyLength = 12;   // 16 bits
constexpr std::size_t kMaxKeys = 14;     // 16 bits
constexpr std::size_t kItemLength = 18;  // 16 bits
constexpr std::size_t kExpression = 24;
constexpr std::size_t kHasFor = 245;
constexpr std::size_t kForCondition = 762;

// A node: its key count, then its items from byte 8.
constexpr std::size_t kItems = 8;

}  // namespace

MdxFileBuilder::MdxFileBuilder() : file_(kBlock, '\0') {
    file_[0] = 2;  // dBASE IV
    put16(file_, kBlockPages, kBlock / kPage);
    put16(file_, kBlockBytes, kBlock);
    file_[kProduction] = 1;
    file_[kMaxTags] = 48;
    file_[kEntryLength] = kEntryBytes;
}

MdxFileBuilder& MdxFileBuilder::tag(const Tag& tag) {
    const std::size_t entry = kTagTable + tags_ * kEntryBytes;
    put32(file_, entry, tag.headerPage);
    file_.replace(entry + 4, tag.name.size(), tag.name);
    file_[entry + 20] = tag.keyType;
    put16(file_, kTagCount, ++tags_);

    const std::size_t header = blockAt(tag.headerPage);
    const std::size_t item = tag.itemLength();
    put32(file_, header + kRoot, tag.rootPage);
    file_[header + kFormat] = static_cast<char>(tag.keyFormat | (tag.descending ? 0x08 : 0));
    file_[header + kKeyType] = tag.keyType;
    put16(file_, header + kKeyLength, static_cast<unsigned>(tag.keyLength));
    put16(file_, header + kMaxKeys,
          static_cast<unsigned>(tag.maxKeys != 0 ? tag.maxKeys : (kBlock - kItems) / item));
    put16(file_, header + kItemLength, static_cast<unsigned>(item));
    file_.replace(header + kExpression, tag.expression.size(), tag.expression);
    if (!tag.forCondition.empty()) {
        file_[header + kHasFor] = 1;
        file_.replace(header + kForCondition, tag.forCondition.size(), tag.forCondition);
    }
    return *this;
}

MdxFileBuilder& MdxFileBuilder::leaf(const Tag& tag, std::uint32_t page,
                                     const std::vector<Entry>& entries) {
    const std::size_t at = blockAt(page);
    const std::size_t item = tag.itemLength();
    put32(file_, at, static_cast<std::uint32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put32(file_, at + kItems + i * item, entries[i].second);
        putKey(at + kItems + 4 + i * item, entries[i].first, tag.keyLength);
    }
    return *this;
}

MdxFileBuilder& MdxFileBuilder::inner(const Tag& tag, std::uint32_t page,
                                      const std::vector<std::uint32_t>& children,
                                      const std::vector<std::string>& keys) {
    const std::size_t at = blockAt(page);
    const std::size_t item = tag.itemLength();
    put32(file_, at, static_cast<std::uint32_t>(keys.size()));
    for (std::size_t i = 0; i < children.size(); ++i) {
        put32(file_, at + kItems + i * item, children[i]);
        if (i < keys.size()) putKey(at + kItems + 4 + i * item, keys[i], tag.keyLength);
    }
    return *this;
}

std::size_t MdxFileBuilder::blockAt(std::uint32_t page) {
    const std::size_t at = page * kPage;
    if (file_.size() < at + kBlock) file_.resize(at + kBlock, '\0');
    return at;
}

void MdxFileBuilder::putKey(std::size_t at, const std::string& key, std::size_t length) {
    const std::string padded =
        key.size() < length ? key + std::string(length - key.size(), ' ') : key.substr(0, length);
    file_.replace(at, length, padded);
}

}  // namespace testsupport
