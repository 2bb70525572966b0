#pragma once
// How many bytes of records one step of the engine holds in memory at a time: a SELECT's
// kept records, a batch's copies waiting to be written. Past it, records are read again or
// written in parts, so memory stays bounded however many records a step has. Tests set a
// small figure to take the bounded paths with small tables.

#include <cstddef>

namespace db {

class WorkMemory {
  public:
    static constexpr std::size_t kDefault = std::size_t{32} << 20;

    static std::size_t bytes();
    static void setBytes(std::size_t bytes);
};

}  // namespace db
