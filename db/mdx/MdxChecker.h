#pragma once
// A structural check of a production index (.MDX), written apart from the code that
// inserts, so that tests of that code do not trust it: walks every tag's whole tree from
// the bytes. It shares only where the bytes lie (MdxLayout, MdxNode's reading), which the
// indexes other programs wrote check. MdxIndex::check is its public face.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Bytes.h"
#include "File.h"
#include "MdxNode.h"
#include "MdxTag.h"

namespace db {

class MdxChecker {
  public:
    // fileName names the file in the messages.
    MdxChecker(File& file, std::string fileName);
    // See MdxIndex::check. Stops adding messages after the first 50.
    std::vector<std::string> run();

  private:
    struct Walk {
        MdxTag tag;
        std::size_t nodes = 0;
        std::size_t entries = 0;
        int leafDepth = -1;
        std::uint32_t firstLeaf = 0;
        std::uint32_t lastLeaf = 0;
        bool havePrevious = false;
        Bytes previousKey;
        std::uint32_t previousRecord = 0;
    };

    // A tag header's first or last leaf, checked once every tree is walked.
    struct Edge {
        std::string what;
        std::uint32_t named = 0;
        std::uint32_t actual = 0;
    };

    void problem(const std::string& text);
    bool claim(std::uint32_t page, const std::string& owner);
    Bytes readBlock(std::uint32_t page);
    void checkTag(BytesView tableEntry);
    // Walks the subtree at page; returns false when it could not be walked. last receives
    // the last key of the subtree.
    bool walk(Walk& w, std::uint32_t page, int depth, Bytes& last);
    void checkLeaf(Walk& w, std::uint32_t page, const MdxNode& node, int depth, Bytes& last);
    // Reports each edge naming a live node or a page outside the blocks.
    void checkEdges();

    File& file_;
    std::string fileName_;
    std::uint64_t size_ = 0;
    std::uint32_t blockSize_ = 0;
    std::uint32_t pagesPerBlock_ = 0;
    std::uint32_t pageCount_ = 0;
    std::map<std::uint32_t, std::string> owners_;  // page -> what holds it
    std::vector<Edge> edges_;
    std::vector<std::string> problems_;
};

}  // namespace db
