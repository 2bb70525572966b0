/*
 * Remembers the current file system, as null when it is the system's own, and hands that back to
 * install() on destruction.
 */
#include "ScopedFileSystem.h"

namespace testsupport {

ScopedFileSystem::ScopedFileSystem(db::FileSystem& fs) {
    db::FileSystem* current = &db::FileSystem::current();
    previous_ = current == &db::FileSystem::system() ? nullptr : current;
    db::FileSystem::install(&fs);
}

ScopedFileSystem::~ScopedFileSystem() { db::FileSystem::install(previous_); }

}  // namespace testsupport
