// MdxUndoLog: what is written reads back the same; a log changed after it was written is
// refused by name, never half believed.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DbError.h"
#include "DbfBuilder.h"
#include "ExpectError.h"
#include "Hash64.h"
#include "MdxChanges.h"
#include "MdxUndoLog.h"

using db::MdxUndoLog;
using testsupport::expectThrowsWith;

namespace {

MdxUndoLog::Contents sampleContents() {
    MdxUndoLog::Contents contents;
    contents.indexedCount = 70000;
    const std::string header(512, 'h');
    std::string node(1024, 'n');
    node[700] = '\x1A';
    contents.pages.push_back({0, header, MdxUndoLog::sectorHashes(std::string(512, 'H'))});
    contents.pages.push_back({9, node, MdxUndoLog::sectorHashes(std::string(1024, 'N'))});
    return contents;
}

}  // namespace

TEST(MdxUndoLog, ReadsBackWhatWasWrittenAndIsGoneOnceRemoved) {
    testsupport::TempDir dir;
    const MdxUndoLog log(dir.path() / "JOSEKI.MDX");
    EXPECT_EQ(log.path().filename(), "JOSEKI.MDX.UNDO");
    EXPECT_FALSE(log.read().has_value());

    const MdxUndoLog::Contents written = sampleContents();
    log.write(written);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "JOSEKI.MDX.UNDO.new"));
    const auto read = log.read();
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->indexedCount, 70000u);
    ASSERT_EQ(read->pages.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(read->pages[i].page, written.pages[i].page);
        EXPECT_EQ(read->pages[i].before, written.pages[i].before);
        EXPECT_EQ(read->pages[i].afterSectors, written.pages[i].afterSectors);
    }
    EXPECT_EQ(read->pages[1].afterSectors.size(), 2u);
    EXPECT_EQ(read->pages[1].afterSectors[1], db::hash64(std::string(512, 'N')));

    log.remove();
    EXPECT_FALSE(std::filesystem::exists(log.path()));
    EXPECT_FALSE(log.read().has_value());
}

TEST(MdxUndoLog, AChangedOrCutLogIsRefusedNamingIt) {
    testsupport::TempDir dir;
    const MdxUndoLog log(dir.path() / "JOSEKI.MDX");
    log.write(sampleContents());
    const std::string good = testsupport::readFileBytes(log.path());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"one byte of a page changed", std::string(good).replace(40, 1, "x")},
        {"cut short", good.substr(0, good.size() - 9)},
        {"empty", ""},
        {"another file's magic", "VESSAROJ" + good.substr(8)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFileBytes(log.path(), c.bytes);
        expectThrowsWith([&] { log.read(); }, "JOSEKI.MDX.UNDO が壊れています");
    }
}

// The log of a planned change holds the pages that existed before, as they were, with the
// hashes of what the change writes there; a new block is not logged. It is the file
// write() makes of the same contents.
TEST(MdxUndoLog, TheLogOfAPlannedChangeLeavesNewBlocksOut) {
    testsupport::TempDir dir;
    const MdxUndoLog log(dir.path() / "MASTER.MDX");
    MdxUndoLog::Contents expected = sampleContents();
    expected.marked = {3, 70000};
    db::MdxChanges changes;
    changes.pages.push_back({0, expected.pages[0].before, std::string(512, 'H')});
    changes.pages.push_back({9, expected.pages[1].before, std::string(1024, 'N')});
    changes.pages.push_back({40, "", std::string(1024, 'B')});
    log.writeChanges(70000, changes, expected.marked);
    const std::string fromChanges = testsupport::readFileBytes(log.path());
    log.write(expected);
    EXPECT_EQ(fromChanges, testsupport::readFileBytes(log.path()));
    const auto read = log.read();
    ASSERT_TRUE(read.has_value());
    ASSERT_EQ(read->pages.size(), 2u);
    EXPECT_EQ(read->pages[1].afterSectors, MdxUndoLog::sectorHashes(std::string(1024, 'N')));
    EXPECT_EQ(read->marked, expected.marked);
}
