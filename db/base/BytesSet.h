#pragma once
// A set of byte strings, numbered 0, 1, 2, ... in the order they were first inserted, for
// lookups repeated once per record or per list entry: open addressing over a power-of-two
// array of slots, each holding part of its string's hash and the string's number, so that
// a string not in the set mostly costs one slot read. It holds views: the bytes it was
// given must outlive it and stay where they are.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "Bytes.h"

namespace db {

class BytesSet {
  public:
    // The number find() gives a string not in the set.
    static constexpr std::size_t npos = SIZE_MAX;

    // Room for n strings without growing.
    void reserve(std::size_t n);
    // Adds key unless the set holds it: its number, and whether it was added now.
    std::pair<std::size_t, bool> insert(BytesView key);
    // The number of key; npos when the set does not hold it.
    std::size_t find(BytesView key) const;
    bool contains(BytesView key) const { return find(key) != npos; }

    std::size_t size() const { return keys_.size(); }
    // The string numbered number (below size()).
    BytesView operator[](std::size_t number) const { return keys_[number]; }

  private:
    // The slot holding key, or the empty slot where it would go.
    std::size_t slotOf(BytesView key, std::uint64_t hash) const;
    // Puts string number into the slot of hash (the set does not hold it).
    void place(std::uint64_t hash, std::size_t number);
    // Sets the array to slots slots and places every string again.
    void rehash(std::size_t slots);

    // A slot: the hash's upper half, then the string's number + 1 (0 marks an empty slot).
    std::vector<std::uint64_t> slots_;
    std::vector<BytesView> keys_;
    std::size_t mask_ = 0;
};

}  // namespace db
