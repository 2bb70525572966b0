// Opening a table to mark records deleted: a production-index tag whose FOR condition
// calls DELETED() loses the key of every record marked, which the engine does unless the
// tag is unique (another record of the key would have to be found) or its key cannot be
// made; the question is answered from the parsed condition, not from its text, and a
// condition the engine cannot read is refused (it might call DELETED()).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "MdxIndex.h"

namespace {

struct ForCase {
    const char* what;
    const char* forCondition;
    const char* refusal;  // part of the message; empty: the table opens
    const char* key = "TITLE";
    bool unique = false;
};

TEST(DeleteIndexCheck, ATagWhoseConditionCallsDeletedRefusesTheDelete) {
    const std::vector<ForCase> cases = {
        {"no condition", "", ""},
        {"a condition on a field", "TITLE <> \"X\"", ""},
        {"DELETED( inside a string literal", "TITLE <> \"DELETED()\"", ""},
        {"a field named like the function", "DELETEDX <> \"A\"", ""},
        {".NOT. DELETED()", ".NOT. DELETED()", ""},
        {"in lower case, inside .AND.", "ID > \"A\" .AND. !deleted()", ""},
        {"a unique tag on .NOT. DELETED()", ".NOT. DELETED()",
         "表 T.DBF の索引 T.MDX のタグ T2 は一意のタグで条件 (FOR .NOT. DELETED()) が削除済みの"
         "レコードを除くため、レコードを削除済みにできません",
         "TITLE", true},
        {"a key beyond the engine under .NOT. DELETED()", ".NOT. DELETED()",
         "索引 T.MDX のタグ T2 の式 \"SOUNDEX(TITLE)\" は扱えません", "SOUNDEX(TITLE)"},
        {"a key beyond the engine in a tag kept on delete anyway", "", "", "SOUNDEX(TITLE)"},
        {"a condition the engine cannot read", "SOUNDEX(TITLE) = \"A000\"",
         "表 T.DBF の索引 T.MDX のタグ T2 の条件 (FOR SOUNDEX(TITLE) = \"A000\") を読めないため、"
         "レコードを削除済みにできません"},
    };
    for (const ForCase& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        const auto table = testsupport::DbfBuilder(
                               0x03, {{"ID", 'C', 6}, {"TITLE", 'C', 10}, {"DELETEDX", 'C', 1}})
                               .productionIndexFlag(true)
                               .record({"A1", "one", "B"})
                               .write(dir / "T.DBF");
        db::MdxIndex::create(dir / "T.MDX", "T", 0,
                             {{"T1", "ID", "", 'C', 6, false, false},
                              {"T2", c.key, c.forCondition, 'C', 10, c.unique, false}});
        const auto open = [&] {
            db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::Delete);
        };
        if (std::string(c.refusal).empty()) {
            EXPECT_NO_THROW(open());
        } else {
            testsupport::expectThrowsWith(open, c.refusal);
        }
        // Reading is never refused for it.
        EXPECT_NO_THROW(db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadOnly));
    }
}

}  // namespace
