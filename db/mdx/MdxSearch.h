#pragma once
// Finds the entries of one tag of a production index (.MDX) whose keys lie in a range, by
// descending the tag's B-tree instead of walking all of it.
//
// An inner node's key i is at least every key below its pointer i and at most every key
// below pointer i + 1 (the sample indexes hold the largest key of child i there); its last
// pointer has no key of its own. So the first entry of a range lies below the first
// pointer whose key is not less than the range's start, or below the last pointer, and
// the entries after it follow leaf by leaf.
//
// The search only holds when the tree is in the engine's key order (KeyOrder). Every
// node it visits is checked: its keys in order, and within the bounds its parent's keys
// give it. A node that fails is reported (find returns false), never searched, since a
// tree built with another collation would hide keys from the search.

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Bytes.h"
#include "MdxIndex.h"
#include "MdxTag.h"

namespace db {

class MdxSearch {
  public:
    // Searches tag, one of index.tags(); both must outlive the search.
    MdxSearch(MdxIndex& index, const MdxTag& tag) : index_(index), tag_(tag) {}

    // Calls found(key, record) for every entry of the tag whose key k has low <= k <= high
    // in the tag's order (KeyOrder::compare; low and high are tag.keyLength bytes), in
    // the order of the tree. Reads the nodes on the way down to the first such entry, then
    // the leaves holding the others: O(depth + matches) pages. Inner nodes are kept between
    // calls and so is the last leaf, so ranges searched in key order mostly cost one leaf
    // read each. Returns true when the whole range was found; false when a node it visited
    // is not in the engine's key order (found may have been called for some entries before:
    // the caller must drop them, the tree cannot be searched). Throws DbError naming the
    // file and the tag for a damaged node (see MdxIndex::readNode), a page that is its own
    // ancestor, or a search visiting more nodes than the file holds.
    bool find(BytesView low, BytesView high,
              const std::function<void(BytesView key, std::uint32_t record)>& found);

  private:
    struct Cached {
        MdxIndex::Node node;
        bool ordered = false;  // its keys are in the tag's order
    };
    // One inner node on the way down: the pointer taken and the bounds it gave its child.
    struct Step {
        const Cached* at = nullptr;
        std::size_t child = 0;
        BytesView low;   // empty: no bound
        BytesView high;  // empty: no bound
    };

    // The node at page: an inner node from the cache, a leaf read into leaf_ (or leaf_ as
    // it was, when it is that page). depth: the node's depth on the way down (0 the root).
    const Cached& load(std::uint32_t page, std::size_t depth);
    // Whether node's keys are in order and within [low, high] (an empty bound is none).
    bool fits(const Cached& node, BytesView low, BytesView high) const;
    // The first key index of node not less than key (node.count when none).
    std::size_t lowerBound(const MdxIndex::Node& node, BytesView key) const;

    MdxIndex& index_;
    const MdxTag& tag_;
    std::unordered_map<std::uint32_t, std::unique_ptr<Cached>> inner_;
    Cached leaf_;
    bool leafRead_ = false;
    std::vector<Step> path_;
    // The depth the leaves were found at (0 until one was): a node above it is an inner
    // node, read alone so that the leaves' read window stays (MdxIndex::readNode).
    std::size_t leafDepth_ = 0;
};

}  // namespace db
