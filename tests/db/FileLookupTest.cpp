// Finding a table's file by name whatever its case on disk.

#include <gtest/gtest.h>

#include "DbfBuilder.h"
#include "FileLookup.h"

namespace {

using db::FileLookup;
using testsupport::TempDir;

// The name found is the one on disk, on case-sensitive and case-insensitive file systems.
TEST(FileLookup, GivesTheNameOnDiskNotTheOneAskedFor) {
    TempDir dir;
    testsupport::writeFileBytes(dir / "master.dbf", "x");
    testsupport::writeFileBytes(dir / "Joseki.Dbt", "x");
    std::filesystem::create_directory(dir / "FOLDER.DBF");
    const struct {
        const char* asked;
        const char* found;  // nullptr: none
    } cases[] = {
        {"MASTER.DBF", "master.dbf"}, {"master.dbf", "master.dbf"}, {"joseki.DBT", "Joseki.Dbt"},
        {"MASTER.DB", nullptr},       {"folder.dbf", nullptr},      {"MASTER.DBF ", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const auto found = FileLookup::find(dir.path(), c.asked);
        if (c.found == nullptr) {
            EXPECT_EQ(found, std::nullopt);
        } else {
            ASSERT_TRUE(found.has_value());
            EXPECT_EQ(*found, dir / c.found);
        }
    }
    EXPECT_EQ(FileLookup::find(dir / "absent", "MASTER.DBF"), std::nullopt);
}

// A memo or index file is found beside its table by the table's stem, read as UTF-8 on
// every system: a Japanese stem in the Windows narrow code page would match no name.
TEST(FileLookup, FindsASiblingByTheTablesStemWhateverItsScript) {
    TempDir dir;
    const std::filesystem::path table = dir.path() / std::filesystem::path(u8"原簿.dbf");
    testsupport::writeFileBytes(table, "x");
    testsupport::writeFileBytes(dir.path() / std::filesystem::path(u8"原簿.mdx"), "x");
    const auto found = FileLookup::findSibling(table, ".MDX");
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, dir.path() / std::filesystem::path(u8"原簿.mdx"));
    EXPECT_EQ(FileLookup::findSibling(table, ".DBT"), std::nullopt);
}

// Where several names differ only in case (possible on a case-sensitive file system), the
// exact one wins, then the first in name order.
TEST(FileLookup, ExactNameWinsThenNameOrder) {
    TempDir dir;
    testsupport::writeFileBytes(dir / "master.dbf", "x");
    testsupport::writeFileBytes(dir / "Master.dbf", "x");
    if (std::distance(std::filesystem::directory_iterator(dir.path()),
                      std::filesystem::directory_iterator()) != 2) {
        GTEST_SKIP() << "the temporary folder's file system ignores case";
    }
    testsupport::writeFileBytes(dir / "MASTER.DBF", "x");
    EXPECT_EQ(FileLookup::find(dir.path(), "Master.dbf"), dir / "Master.dbf");
    EXPECT_EQ(FileLookup::find(dir.path(), "MASTER.DBF"), dir / "MASTER.DBF");
    EXPECT_EQ(FileLookup::find(dir.path(), "master.DBF"), dir / "MASTER.DBF");  // "MA" < "Ma"
}

}  // namespace
