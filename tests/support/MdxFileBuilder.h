#pragma once
// Builds a dBASE IV production index (.MDX) byte by byte, for tests that need an index laid
// out just so, or damaged just so. Written apart from the engine's MDX code on purpose: a
// fixture must not share a fault with the code it checks.
//
// The layout: 512-byte pages in blocks of two (1024 bytes); page 0 holds the file header,
// page 1 the tag table, and each tag header and tree node a block at the page given. The
// file ends with the last block written; what nothing was written to is zeros.
//
//     MdxFileBuilder::Tag name{.name = "NAME", .expression = "NAME", .keyLength = 4};
//     const std::string mdx = MdxFileBuilder().tag(name).leaf(name, 4, {{"ANNA", 2}}).bytes();

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

class MdxFileBuilder {
  public:
    static constexpr std::size_t kPage = 512;
    static constexpr std::size_t kBlock = 2 * kPage;

    // One tag: its tag-table entry and its header.
    struct Tag {
        std::string name;          // in the tag table
        std::string expression;    // the key expression, in the tag header
        std::string forCondition;  // the FOR condition; empty: none
        char keyType = 'C';
        std::size_t keyLength = 0;
        std::size_t maxKeys = 0;        // keys a node holds; 0: as many items as fit a block
        std::uint8_t keyFormat = 0x10;  // the tag header's byte 8 (descending adds 0x08)
        bool descending = false;
        std::uint32_t headerPage = 2;
        std::uint32_t rootPage = 4;

        // A node item's bytes: the record number (or child page), then the key, in 4-byte
        // steps.
        std::size_t itemLength() const { return (keyLength + 4 + 3) & ~std::size_t{3}; }
    };
    // A leaf entry: its key (padded with blanks, or cut, to the tag's key length) and record.
    using Entry = std::pair<std::string, std::uint32_t>;

    // The file header of an index with blocks of 1024 bytes and an empty tag table.
    MdxFileBuilder();

    // Adds tag to the tag table and writes its header at tag.headerPage.
    MdxFileBuilder& tag(const Tag& tag);
    // Writes a leaf of tag at page holding entries, in the order given.
    MdxFileBuilder& leaf(const Tag& tag, std::uint32_t page, const std::vector<Entry>& entries);
    // Writes an inner node of tag at page: children (pages) with keys between them, one
    // fewer than children; the last child has no key.
    MdxFileBuilder& inner(const Tag& tag, std::uint32_t page,
                          const std::vector<std::uint32_t>& children,
                          const std::vector<std::string>& keys);

    const std::string& bytes() const { return file_; }

  private:
    // The offset of page, the file grown to end with its block.
    std::size_t blockAt(std::uint32_t page);
    void putKey(std::size_t at, const std::string& key, std::size_t length);

    std::string file_;
    unsigned tags_ = 0;
};

}  // namespace testsupport
