#pragma once
// Writes little-endian integers into a byte string in place, for fixtures that build or
// damage table files by hand. Written apart from the engine's own coding on purpose: the
// fixtures must not share a fault with the code they check.

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// Stores v's low 16 bits at s[at], s[at + 1]; s must already hold them.
inline void put16(std::string& s, std::size_t at, unsigned v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

// Stores v at s[at] .. s[at + 3]; s must already hold them.
inline void put32(std::string& s, std::size_t at, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) s[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

}  // namespace testsupport
