#include "Hash64.h"

#include <cstring>

namespace db {
namespace {

std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 32;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 29;
    h *= 0xC4CEB9FE1A85EC53ull;
    return h ^ (h >> 32);
}

}  // namespace

// A 64-bit hash of bytes: four independent lanes of eight bytes each, so the multiplies
// of one lane do not wait for another's (records are hashed by the megabyte).
std::uint64_t hash64(BytesView bytes) {
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t lane[4] = {bytes.size() * kMul, 1, 2, 3};
    std::size_t i = 0;
    for (; i + 32 <= bytes.size(); i += 32) {
        for (std::size_t l = 0; l < 4; ++l) {
            std::uint64_t word;
            std::memcpy(&word, bytes.data() + i + 8 * l, 8);
            lane[l] = (lane[l] ^ word) * kMul;
            lane[l] ^= lane[l] >> 29;
        }
    }
    std::uint64_t h =
        mix(lane[0]) ^ mix(lane[1] + kMul) ^ mix(lane[2] + 2 * kMul) ^ mix(lane[3] + 3 * kMul);
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ word) * kMul;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + i, bytes.size() - i);
    return mix((h ^ tail) * kMul);
}

}  // namespace db
