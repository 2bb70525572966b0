#pragma once
// Sets the engine's work memory (db::WorkMemory) for the life of the object, and puts the
// previous figure back afterwards.

#include <cstddef>

#include "WorkMemory.h"

namespace testsupport {

class ScopedWorkMemory {
  public:
    explicit ScopedWorkMemory(std::size_t bytes) : previous_(db::WorkMemory::bytes()) {
        db::WorkMemory::setBytes(bytes);
    }
    ~ScopedWorkMemory() { db::WorkMemory::setBytes(previous_); }
    ScopedWorkMemory(const ScopedWorkMemory&) = delete;
    ScopedWorkMemory& operator=(const ScopedWorkMemory&) = delete;

  private:
    std::size_t previous_;
};

}  // namespace testsupport
