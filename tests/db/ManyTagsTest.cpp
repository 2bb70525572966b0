// Production indexes of more than 15 tags, up to the 47 the tag table holds: the tag
// table runs past the first 1024 bytes, into the pages a block of 1024 would take. The
// engine creates them and keys every tag, and Perl's XBase::Index (an independent reader)
// lists each tag with exactly the keys the engine's own reading and the table give.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "IndexFixture.h"
#include "MdxIndex.h"
#include "MdxTagDef.h"
#include "OracleSkip.h"
#include "PerlMdx.h"

namespace {

using Entry = db::MdxIndex::Entry;

std::string listing(const std::vector<Entry>& entries) {
    std::string text;
    for (const auto& e : entries)
        text += std::to_string(e.record) + "\t" + testsupport::hexBytes(e.key) + "\n";
    return text;
}

// count tags over the table's columns, each kind of key in turn: C (a field and an
// expression), N, D, descending, unique and FOR conditions among them.
std::vector<db::MdxTagDef> tagsOverColumns(int count) {
    const std::vector<db::MdxTagDef> kinds = {
        {"", "ID", "", 'C', 6, false, false},
        {"", "NAME", "", 'C', 10, false, true},
        {"", "AMOUNT", "", 'N', 12, false, false},
        {"", "DAY", "", 'D', 8, false, false},
        {"", "NAME+ID", "", 'C', 16, false, false},
        {"", "NAME", "", 'C', 10, true, false},
        {"", "ID", ".NOT. DELETED()", 'C', 6, false, false},
    };
    std::vector<db::MdxTagDef> tags;
    for (int i = 0; i < count; ++i) {
        db::MdxTagDef tag = kinds[static_cast<std::size_t>(i) % kinds.size()];
        tag.name = "TAG" + std::to_string(i + 1);
        tags.push_back(tag);
    }
    return tags;
}

TEST(ManyTags, AnIndexOf16Or47TagsHoldsEveryTagsKeysAsAnotherReaderListsThem) {
    SKIP_WITHOUT_ORACLE("perl XBase::Index");
    for (const int count : {16, 47}) {
        SCOPED_TRACE(std::to_string(count) + " tags");
        testsupport::TempDir dir;
        testsupport::DbfBuilder b(
            0x03, {{"ID", 'C', 6}, {"NAME", 'C', 10}, {"AMOUNT", 'N', 6}, {"DAY", 'D'}});
        for (int r = 1; r <= 300; ++r) {
            const std::string day =
                "2024" + std::string(r % 12 < 9 ? "0" : "") + std::to_string(r % 12 + 1) + "15";
            b.record({"B" + std::to_string(100000 - r * 7), "N" + std::to_string(r % 40),
                      std::to_string(r * 37 % 1000), day},
                     r % 9 == 0);
        }
        const auto table = b.write(dir / "T.DBF");
        const auto tags = tagsOverColumns(count);
        testsupport::writeProductionIndex(table, tags);

        db::MdxIndex index = db::MdxIndex::open(dir / "T.MDX");
        ASSERT_EQ(index.tags().size(), tags.size());
        EXPECT_EQ(index.check(), std::vector<std::string>{});
        std::map<std::string, std::string> want;
        for (std::size_t i = 0; i < tags.size(); ++i) {
            const db::MdxTag& tag = index.tags()[i];
            EXPECT_EQ(tag.name, tags[i].name);
            EXPECT_EQ(tag.keyExpression, tags[i].keyExpression) << tag.name;
            EXPECT_EQ(tag.forExpression, tags[i].forExpression) << tag.name;
            want[tag.name] = listing(testsupport::expectedEntries(table, tag));
            EXPECT_EQ(listing(index.entries(tag)), want[tag.name]) << tag.name;
        }
        const auto perl = testsupport::perlMdxByTag(dir / "T.MDX");
        EXPECT_EQ(perl.size(), want.size());
        for (const auto& [name, text] : want) {
            const auto found = perl.find(name);
            ASSERT_NE(found, perl.end()) << "perl lists no tag " << name;
            EXPECT_EQ(found->second, text) << name;
        }
    }
}

}  // namespace
