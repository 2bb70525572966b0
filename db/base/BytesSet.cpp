#include "BytesSet.h"

#include <algorithm>

#include "Hash64.h"

namespace db {
namespace {

constexpr std::size_t kFewestSlots = 16;

std::uint32_t upperHalf(std::uint64_t value) { return static_cast<std::uint32_t>(value >> 32); }

}  // namespace

void BytesSet::reserve(std::size_t n) {
    keys_.reserve(n);
    std::size_t slots = kFewestSlots;
    while (slots < 2 * n) slots *= 2;
    if (slots > slots_.size()) rehash(slots);
}

std::pair<std::size_t, bool> BytesSet::insert(BytesView key) {
    const std::uint64_t hash = hash64(key);
    if (!keys_.empty()) {
        const std::uint64_t slot = slots_[slotOf(key, hash)];
        if (slot != 0) return {static_cast<std::uint32_t>(slot) - 1, false};
    }
    if ((keys_.size() + 1) * 2 > slots_.size()) rehash(std::max(kFewestSlots, slots_.size() * 2));
    keys_.push_back(key);
    place(hash, keys_.size() - 1);
    return {keys_.size() - 1, true};
}

std::size_t BytesSet::find(BytesView key) const {
    if (keys_.empty()) return npos;
    const std::uint64_t slot = slots_[slotOf(key, hash64(key))];
    return slot == 0 ? npos : static_cast<std::uint32_t>(slot) - 1;
}

std::size_t BytesSet::slotOf(BytesView key, std::uint64_t hash) const {
    const std::uint32_t tag = upperHalf(hash);
    for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
        const std::uint64_t slot = slots_[at];
        if (slot == 0) return at;
        if (upperHalf(slot) == tag && keys_[static_cast<std::uint32_t>(slot) - 1] == key) return at;
    }
}

void BytesSet::place(std::uint64_t hash, std::size_t number) {
    std::size_t at = hash & mask_;
    while (slots_[at] != 0) at = (at + 1) & mask_;
    slots_[at] = (std::uint64_t{upperHalf(hash)} << 32) | (number + 1);
}

void BytesSet::rehash(std::size_t slots) {
    slots_.assign(slots, 0);
    mask_ = slots - 1;
    for (std::size_t i = 0; i < keys_.size(); ++i) place(hash64(keys_[i]), i);
}

}  // namespace db
