#include "WorkMemory.h"

#include <atomic>

namespace db {
namespace {
std::atomic<std::size_t> workMemory{WorkMemory::kDefault};
}  // namespace

std::size_t WorkMemory::bytes() { return workMemory.load(std::memory_order_relaxed); }

void WorkMemory::setBytes(std::size_t bytes) { workMemory.store(bytes, std::memory_order_relaxed); }

}  // namespace db
