#include "MdxSearch.h"

#include <algorithm>
#include <string>

#include "KeyOrder.h"

namespace db {

const MdxSearch::Cached& MdxSearch::load(std::uint32_t page, std::size_t depth) {
    if (leafRead_ && leaf_.node.page == page) return leaf_;
    if (auto it = inner_.find(page); it != inner_.end()) return *it->second;
    // Read into the leaf's buffer first: most pages read are leaves, which are not kept.
    // Leaves are read with those after them, which the next keys in order mostly need;
    // an inner node (one above the leaves' depth) alone, keeping them.
    leafRead_ = false;
    index_.readNode(tag_, page, leaf_.node, depth >= leafDepth_);
    const MdxIndex::Node& node = leaf_.node;
    const MdxNode view = node.view(tag_);
    bool ordered = true;
    for (std::size_t i = 1; i < node.count && ordered; ++i)
        ordered = KeyOrder::compare(tag_, view.key(i - 1), view.key(i)) <= 0;
    if (!node.inner) {
        leaf_.ordered = ordered;
        leafRead_ = true;
        return leaf_;
    }
    auto read = std::make_unique<Cached>();
    read->node = std::move(leaf_.node);
    read->ordered = ordered;
    return *inner_.emplace(page, std::move(read)).first->second;
}

bool MdxSearch::fits(const Cached& cached, BytesView low, BytesView high) const {
    const MdxIndex::Node& node = cached.node;
    if (!cached.ordered) return false;
    if (node.count == 0) return true;
    const MdxNode view = node.view(tag_);
    if (!low.empty() && KeyOrder::compare(tag_, view.key(0), low) < 0) return false;
    return high.empty() || KeyOrder::compare(tag_, view.key(node.count - 1), high) <= 0;
}

std::size_t MdxSearch::lowerBound(const MdxIndex::Node& node, BytesView key) const {
    const MdxNode view = node.view(tag_);
    std::size_t first = 0;
    std::size_t last = node.count;
    while (first < last) {
        const std::size_t middle = first + (last - first) / 2;
        if (KeyOrder::compare(tag_, view.key(middle), key) < 0)
            first = middle + 1;
        else
            last = middle;
    }
    return first;
}

bool MdxSearch::find(BytesView low, BytesView high,
                     const std::function<void(BytesView key, std::uint32_t record)>& found) {
    path_.clear();
    std::uint64_t visited = 0;
    std::uint32_t page = tag_.rootPage;
    BytesView lowBound;
    BytesView highBound;
    for (;;) {
        // Down to a leaf, taking in each inner node the first pointer that can lead to low.
        for (;;) {
            for (const Step& step : path_)
                if (step.at->node.page == page)
                    index_.fail("タグ " + tag_.name + " のページ " + std::to_string(page) +
                                " が二度参照されています (循環)");
            if (++visited > index_.pageCount())
                index_.fail("タグ " + tag_.name + " の探索がファイルのページ数を越えました (循環)");
            const Cached& node = load(page, path_.size());
            if (!fits(node, lowBound, highBound)) return false;
            if (!node.node.inner) {
                if (leafDepth_ == 0) leafDepth_ = path_.size();
                break;
            }
            const std::size_t child = lowerBound(node.node, low);
            path_.push_back({&node, child, lowBound, highBound});
            const MdxNode view = node.node.view(tag_);
            if (child > 0) lowBound = view.key(child - 1);
            if (child < node.node.count) highBound = view.key(child);
            page = view.pointer(child);
        }
        // The entries of this leaf from low on, up to high.
        const MdxIndex::Node& leaf = leaf_.node;
        const MdxNode leafView = leaf.view(tag_);
        for (std::size_t i = lowerBound(leaf, low); i < leaf.count; ++i) {
            const BytesView key = leafView.key(i);
            if (KeyOrder::compare(tag_, key, high) > 0) return true;
            found(key, leafView.pointer(i));
        }
        // The range may go on in the next leaf: up to the nearest inner node with a
        // pointer left, and down its next pointer.
        while (!path_.empty() && path_.back().child == path_.back().at->node.count)
            path_.pop_back();
        if (path_.empty()) return true;
        Step& step = path_.back();
        ++step.child;
        const MdxIndex::Node& parent = step.at->node;
        const MdxNode parentView = parent.view(tag_);
        lowBound = parentView.key(step.child - 1);
        highBound = step.child < parent.count ? parentView.key(step.child) : step.high;
        page = parentView.pointer(step.child);
    }
}

}  // namespace db
