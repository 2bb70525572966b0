// dbfdump --tags: the tags of a table's production index, one JSON line each.

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "DbError.h"
#include "DbfBuilder.h"
#include "ExpectError.h"
#include "TagLister.h"
#include "ToolRun.h"

namespace {

// The printed text is compared whole, so the order of the tags, the order of the JSON fields and
// the newline after the last tag are all fixed here. The key is expected in its own spelling: tag
// TEST2 has the key test2.
TEST(TagListerTest, PrintsEachTagOfTheSampleIndexes) {
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    const struct {
        const char* table;  // the index beside it differs in case: TEST.MDX, tdbf_demo.mdx
        const char* lines;
    } cases[] = {
        {"jdbfdriver/index/TEST.DBF",
         R"({"tag":"TEST1","key":"TEST1","for":"","type":"C","unique":false,"descending":false})"
         "\n"
         R"({"tag":"TEST2","key":"test2","for":"","type":"N","unique":false,"descending":false})"
         "\n"},
        {"tDBF/TDBF_DEMO.DBF",
         R"({"tag":"ID","key":"ID","for":"","type":"C","unique":false,"descending":false})"
         "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        std::ostringstream out;
        TagLister::print(*root / c.table, out);
        EXPECT_EQ(out.str(), c.lines);
    }
}

TEST(TagListerTest, TableWithoutAnIndexIsRefusedNamingTheIndex) {
    testsupport::TempDir dir;
    // The file has no bytes, not even a table header, so the missing index has to be what gets
    // reported, not the unreadable table.
    testsupport::writeFileBytes(dir / "PLAIN.DBF", "");
    std::ostringstream out;
    testsupport::expectThrowsWith([&] { TagLister::print(dir / "PLAIN.DBF", out); }, "PLAIN.MDX");
    // The refusal must come before anything is written, so a reader of the output never gets a
    // partial list.
    EXPECT_EQ(out.str(), "");
}

TEST(TagListerTest, DbfdumpPrintsTagsWithTheOption) {
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir / "PLAIN.DBF", "");
    // This half needs no sample tables, so it runs before the skip below, which leaves the test at
    // once when the folder is absent.
    ToolRun missing = ToolRun::run(DBFDUMP_PATH, {"--tags", (dir / "PLAIN.DBF").string()});
    EXPECT_EQ(missing.exitStatus, 1);
    EXPECT_NE(missing.err.find("PLAIN.MDX"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.out, "");

    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    ToolRun run = ToolRun::run(DBFDUMP_PATH, {"--tags", (*root / "tDBF/TDBF_DEMO.DBF").string()});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out,
              R"({"tag":"ID","key":"ID","for":"","type":"C","unique":false,"descending":false})"
              "\n");
}

}  // namespace
