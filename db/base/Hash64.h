#pragma once
// A fast 64-bit hash of bytes, for the checksums of the engine's own files (the move
// journal, the index undo log), the record hashes the journal compares, and the hash
// sets kept in memory (an IN list's literals). Not cryptographic: it tells a damaged or
// foreign file, not a forged one.

#include <cstdint>

#include "Bytes.h"

namespace db {

// The hash of bytes; stable across runs, builds and platforms (files keep it).
std::uint64_t hash64(BytesView bytes);

}  // namespace db
