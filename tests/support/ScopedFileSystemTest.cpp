// Scopes put back the file system that was current before them, in nested order and when
// a scope is left by an exception, so that no test leaves its fake behind.

#include <gtest/gtest.h>

#include <stdexcept>

#include "CrashFileSystem.h"
#include "ScopedFileSystem.h"

namespace {

// A file system that is never used for I/O here; only its identity matters.
class Marker : public db::FileSystem {
  public:
    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        return system().open(path, mode);
    }
};

TEST(ScopedFileSystem, NestedScopesPutBackTheOneCurrentBefore) {
    db::FileSystem* const system = &db::FileSystem::system();
    ASSERT_EQ(&db::FileSystem::current(), system);
    Marker outer, inner;
    {
        testsupport::ScopedFileSystem a(outer);
        EXPECT_EQ(&db::FileSystem::current(), &outer);
        {
            testsupport::CrashFileSystem crash;  // holds a scope of its own
            EXPECT_EQ(&db::FileSystem::current(), &crash);
            testsupport::ScopedFileSystem b(inner);
            EXPECT_EQ(&db::FileSystem::current(), &inner);
        }
        EXPECT_EQ(&db::FileSystem::current(), &outer);
        try {
            testsupport::ScopedFileSystem c(inner);
            throw std::runtime_error("a failed step");
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(&db::FileSystem::current(), &outer);
    }
    EXPECT_EQ(&db::FileSystem::current(), system);
}

}  // namespace
