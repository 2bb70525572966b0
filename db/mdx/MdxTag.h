#pragma once
// One tag of a production index (.MDX): its key, as its header page describes it, and
// where its pages lie.

#include <cstdint>

#include "KeyDescription.h"

namespace db {

struct MdxTag : KeyDescription {
    std::uint16_t itemLength = 0;  // bytes per node entry: 4-byte pointer + key, padded
    std::uint16_t maxKeys = 0;     // keys a node page may hold
    std::uint32_t headerPage = 0;  // page of the tag header (pages are 512 bytes)
    std::uint32_t rootPage = 0;    // page of the root node
};

}  // namespace db
