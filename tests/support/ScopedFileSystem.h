#pragma once
// Makes a test's file system db::FileSystem::current() for the life of the object, and puts
// back the one that was current before, also when an assertion ends the test early. Scopes
// nest: the innermost one is current.

#include "File.h"

namespace testsupport {

class ScopedFileSystem {
  public:
    // fs must outlive this object.
    explicit ScopedFileSystem(db::FileSystem& fs);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

  private:
    db::FileSystem* previous_;  // nullptr: the system's own
};

}  // namespace testsupport
