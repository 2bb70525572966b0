// The batch on a register whose MASTER.MDX has 16 tags, MS_BOOKID the last of them: its
// tag table entry lies past the first 1024 bytes of the file, where an index of 15 tags
// ends. The select goes through that tag and the listed books move exactly.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "DbfBuilder.h"
#include "ExpectError.h"
#include "IndexFixture.h"
#include "MdxIndex.h"
#include "MdxTagDef.h"
#include "RegisterFixture.h"

namespace {

using batchtest::Register;
using db::MdxTagDef;

// Fifteen tags on other master columns, as a host keys them, then MS_BOOKID.
std::vector<MdxTagDef> sixteenMasterTags() {
    std::vector<MdxTagDef> tags;
    const struct {
        const char* column;
        char type;
        std::uint16_t length;
    } columns[] = {
        {"MS_FUKUID", 'C', 13}, {"MS_SKUBUN", 'C', 1},  {"MS_KKUBUN", 'C', 1},
        {"MS_SEIKYU", 'C', 14}, {"MS_UKEIRE", 'C', 8},  {"MS_ISBN", 'C', 13},
        {"MS_SYUNEN", 'C', 4},  {"MS_SYUPAN", 'C', 30}, {"MS_PAGE", 'C', 20},
        {"MS_OOKISA", 'C', 10}, {"MS_KOUNYU", 'C', 2},  {"MS_HIMOKU", 'C', 2},
        {"MS_SYOZAI", 'C', 2},  {"MS_TFMSUU", 'N', 12}, {"MS_UPLDATE", 'D', 8},
    };
    for (const auto& c : columns)
        tags.push_back(
            {std::string(c.column).substr(3), c.column, "", c.type, c.length, false, false});
    tags.push_back({"MS_BOOKID", "MS_BOOKID", "", 'C', 13, false, false});
    return tags;
}

void writeRegister(Register& reg) {
    std::vector<std::map<std::string, batchtest::Cell>> rows;
    for (const char* id : {"A1", "B2", "C3", "D4", "E5", "F6"})
        rows.push_back({{"MS_BOOKID", id}, {"MS_ISBN", std::string("978400000000") + id[1]}});
    reg.writeMaster(rows);
    reg.writeJoseki();
    testsupport::writeProductionIndex(reg.master(), sixteenMasterTags());
    testsupport::writeProductionIndex(reg.joseki(),
                                      {{"MS_BOOKID", "MS_BOOKID", "", 'C', 13, false, false}});
}

std::set<std::string> bookIds(const std::filesystem::path& table, bool deleted) {
    std::set<std::string> ids;
    for (const auto& r : batchtest::readRecords(table))
        if (r["deleted"].get<bool>() == deleted) ids.insert(r["MS_BOOKID"].get<std::string>());
    return ids;
}

TEST(ManyTagsRegister, ABatchGoesThroughTheSixteenthTagAndMovesExactly) {
    Register reg;
    writeRegister(reg);
    ASSERT_EQ(db::MdxIndex::open(reg.dir() / "MASTER.MDX").tags().size(), 16u);
    const std::string masterIndex = testsupport::readFileBytes(reg.dir() / "MASTER.MDX");
    EXPECT_EQ(batchtest::runBatch({"B2", "E5", "Z9"}), 2);
    EXPECT_EQ(bookIds(reg.joseki(), false), (std::set<std::string>{"B2", "E5"}));
    EXPECT_EQ(bookIds(reg.master(), true), (std::set<std::string>{"B2", "E5"}));
    EXPECT_EQ(bookIds(reg.master(), false), (std::set<std::string>{"A1", "C3", "D4", "F6"}));
    testsupport::expectIndexMatchesTable(reg.master());
    testsupport::expectIndexMatchesTable(reg.joseki());
    EXPECT_EQ(testsupport::readFileBytes(reg.dir() / "MASTER.MDX"), masterIndex);
}

// The select reads the sixteenth tag, not the table: a key too many in it stops the batch
// before anything is written, naming that tag.
TEST(ManyTagsRegister, TheSixteenthTagIsTheOneTheSelectChecks) {
    Register reg;
    writeRegister(reg);
    {
        db::MdxIndex index = db::MdxIndex::openForUpdate(reg.dir() / "MASTER.MDX");
        index.apply(index.planInsert({{"MS_BOOKID", {{"Q7" + std::string(11, ' '), 7}}}}));
    }
    const std::string before = reg.snapshot();
    testsupport::expectThrowsWith([] { batchtest::runBatch({"B2"}); },
                                  "索引 MASTER.MDX のタグ MS_BOOKID のキーの数 7 が表 MASTER.DBF "
                                  "のレコード数 6 と一致しません");
    EXPECT_TRUE(reg.snapshot() == before) << "a file changed";
}

}  // namespace
