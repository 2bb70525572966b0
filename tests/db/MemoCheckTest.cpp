// checkValue answers for memo content as append would, so that a batch checked value by
// value before its first append is never refused halfway through.

#include <gtest/gtest.h>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"

using testsupport::DbfBuilder;
using testsupport::TempDir;

TEST(MemoCheck, MemoContentNeedsAnAppendableMemoFile) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> damage;
        const char* mentions;
    };
    const Case cases[] = {
        {"memo file missing", [](const TempDir& d) { std::filesystem::remove(d / "T.DBT"); },
         "T.DBT"},
        {"next free block past the end of the file",
         [](const TempDir& d) {
             std::string m = testsupport::readFileBytes(d / "T.DBT");
             m.replace(0, 4, "\x00\x00\x00\x50", 4);  // block 0x50000000
             testsupport::writeFileBytes(d / "T.DBT", m);
         },
         "次の空きブロック 1342177280 がファイルの終わり"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DbfBuilder(0x8B, {{"ID", 'C', 4}, {"NOTE", 'M'}}).write(dir / "T.DBF");
        c.damage(dir);
        auto t = db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadWrite);
        // Blank memos need no memo file; content does, and the check says so as append does.
        EXPECT_NO_THROW(t->checkValue(1, db::Value{}));
        const std::string checked =
            testsupport::messageOf<db::DbError>([&] { t->checkValue(1, db::Text{"note"}); });
        EXPECT_NE(checked.find(c.mentions), std::string::npos) << checked;
        const std::string appended = testsupport::messageOf<db::DbError>([&] {
            t->append({db::Text{"A1"}, db::Text{"note"}});
        });
        EXPECT_NE(appended.find(c.mentions), std::string::npos) << appended;
        EXPECT_EQ(t->recordCount(), 0u);
    }
}
