// TQuery over a small register folder reached through the alias.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ByteArena.h"
#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ScopedAlias.h"
#include "ScopedWorkMemory.h"
#include "TQuery.h"

namespace {

using db::TFieldType;
using testsupport::Cell;
using testsupport::DbfBuilder;
using testsupport::TempDir;

std::string messageOf(const std::function<void()>& run) {
    return testsupport::messageOf<db::DbError>(run);
}

class TQueryTest : public testing::Test {
  protected:
    void SetUp() override {
        DbfBuilder b(0x8B, {{"MS_BOOKID", 'C', 13},
                            {"MS_FUKUHON", 'L'},
                            {"MS_TFMSUU", 'N', 4},
                            {"MS_COUNT", 'N', 9},
                            {"MS_BIG", 'N', 10},
                            {"MS_KINGAKU", 'N', 8, 2},
                            {"MS_RATE", 'F', 4, 0},
                            {"MS_TDATE", 'D'},
                            {"MS_MEMO", 'M'},
                            {"MS_BLOB", 'B'},
                            {"MS_OLE", 'G'}});
        b.record({"A1", "T", "1", "2", "3", "4.50", "5", "20240102", "memo", "bin", "ole"});
        b.record({"A2", "F", "", "", "", "", "", "", "", "", ""});
        b.record({"A3", "T", "", "", "", "", "", "", "", "", ""}, true);  // deleted
        b.record({"A4", "T", "", "", "", "", "", "", "", "", ""});
        b.write(dir / "MASTER.DBF");
        query.DatabaseName = "Tellarin";
    }

    void setSql(const std::string& head, const std::vector<std::string>& ids) {
        query.SQL().Clear();
        query.SQL().Add(head + " FROM 'MASTER.DBF' WHERE MS_BOOKID IN");
        query.SQL().Add("(");
        for (std::size_t i = 0; i < ids.size(); ++i)
            query.SQL().Add((i ? ",'" : "'") + ids[i] + "'");
        query.SQL().Add(")");
    }
    std::string deleteFlags() {
        auto t = db::DbfTable::open(dir.path(), "MASTER.DBF", db::DbfTable::Access::ReadOnly);
        std::string flags;
        for (std::uint32_t r = 1; r <= t->recordCount(); ++r) flags += t->readRecord(r)[0];
        return flags;
    }

    TempDir dir;
    testsupport::ScopedAlias alias{"Tellarin", dir.path()};
    db::TQuery query{nullptr};
};

TEST_F(TQueryTest, WalksTheSelectedRowsInTableOrder) {
    setSql("SELECT *", {"A4", "A1", "A3", "NONE", "A1"});
    query.Open();
    ASSERT_TRUE(query.Active());
    EXPECT_EQ(query.RecordCount(), 2);
    std::vector<std::uint32_t> recnos;
    std::vector<std::string> ids;
    for (query.First(); !query.Eof(); query.Next()) {
        recnos.push_back(query.RecNo());
        ids.push_back(query.FieldByName("ms_bookid").AsString());
        EXPECT_EQ(query.RecordBytes().substr(1, 2), ids.back());
    }
    EXPECT_EQ(recnos, (std::vector<std::uint32_t>{1, 4}));
    EXPECT_EQ(ids, (std::vector<std::string>{"A1", "A4"}));
    query.Next();  // past the end stays there
    EXPECT_TRUE(query.Eof());
    EXPECT_THROW(query.FieldByName("MS_BOOKID").AsValue(), db::DbError);
    query.First();
    EXPECT_EQ(query.RecNo(), 1u);
}

TEST_F(TQueryTest, CreatesOneFieldPerColumnOfTheKindItsTypeGives) {
    setSql("SELECT *", {"A1"});
    query.Open();
    const std::vector<std::pair<std::string, TFieldType>> expected = {
        {"MS_BOOKID", TFieldType::ftString},   {"MS_FUKUHON", TFieldType::ftBoolean},
        {"MS_TFMSUU", TFieldType::ftSmallint}, {"MS_COUNT", TFieldType::ftInteger},
        {"MS_BIG", TFieldType::ftFloat},       {"MS_KINGAKU", TFieldType::ftFloat},
        {"MS_RATE", TFieldType::ftSmallint},   {"MS_TDATE", TFieldType::ftDate},
        {"MS_MEMO", TFieldType::ftMemo},       {"MS_BLOB", TFieldType::ftTypedBinary},
        {"MS_OLE", TFieldType::ftDBaseOle}};
    ASSERT_EQ(query.Fields().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(query.Fields()[i]->FieldName(), expected[i].first);
        EXPECT_EQ(query.Fields()[i]->DataType(), expected[i].second) << expected[i].first;
    }
    EXPECT_EQ(query.FieldByName("MS_BOOKID").Size(), 13);
    EXPECT_EQ(query.FieldByName("MS_KINGAKU").AsString(), "4.5");
    EXPECT_EQ(query.FieldByName("MS_MEMO").AsString(), "memo");
    EXPECT_EQ(messageOf([&] { query.FieldByName("MS_PAGE"); }),
              "フィールド 'MS_PAGE' が見つかりません (MASTER.DBF)");
    EXPECT_THROW(query.FieldByName("MS_BOOKID").SetValue(db::Text{"X"}), db::DbError);
    query.Close();
    EXPECT_FALSE(query.Active());
    EXPECT_TRUE(query.Fields().empty());
    EXPECT_EQ(query.RecordCount(), 0);
}

TEST_F(TQueryTest, EmptyResultIsAtEndOfFileAfterFirst) {
    setSql("SELECT *", {"NONE"});
    query.Open();
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.RecordCount(), 0);
    query.First();
    EXPECT_TRUE(query.Eof());
    EXPECT_THROW(query.RecNo(), db::DbError);
}

TEST_F(TQueryTest, ChangingTheSqlTextClosesTheResult) {
    setSql("SELECT *", {"A1"});
    query.Open();
    query.SQL().Add("");
    EXPECT_FALSE(query.Active());
    EXPECT_TRUE(query.Fields().empty());
    setSql("SELECT *", {"A1"});
    query.Open();
    query.SQL().Clear();
    EXPECT_FALSE(query.Active());
}

TEST_F(TQueryTest, RefusedOpenLeavesTheQueryClosed) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string fragment;
    };
    const std::vector<Case> cases = {
        {"missing table",
         [&] {
             query.SQL().Clear(),
                 query.SQL().Add("SELECT * FROM 'NONE.DBF' WHERE MS_BOOKID IN ('A1')");
         },
         "NONE.DBF"},
        {"missing column",
         [&] {
             query.SQL().Clear(),
                 query.SQL().Add("SELECT * FROM 'MASTER.DBF' WHERE MS_X IN ('A1')");
         },
         "MS_X"},
        {"a delete", [&] { setSql("DELETE", {"A1"}); }, "ExecSQL"},
        {"unknown alias", [&] { setSql("SELECT *", {"A1"}), query.DatabaseName = "Nowhere"; },
         "Nowhere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        query.DatabaseName = "Tellarin";
        c.arrange();
        const std::string message = messageOf([&] { query.Open(); });
        EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
        EXPECT_FALSE(query.Active());
        EXPECT_TRUE(query.Fields().empty());
        EXPECT_TRUE(query.Eof());
    }
    EXPECT_EQ(deleteFlags(), "  * ");
}

TEST_F(TQueryTest, ExecSqlDeletesOnAClosedQueryOnly) {
    setSql("SELECT *", {"A1", "A2"});
    query.Open();
    setSql("DELETE", {"A1", "A2"});  // the text change closes the selection
    setSql("SELECT *", {"A1"});
    query.Open();
    EXPECT_NE(messageOf([&] { query.ExecSQL(); }).find("開いている"), std::string::npos);
    EXPECT_EQ(deleteFlags(), "  * ");

    setSql("SELECT *", {"A1"});
    EXPECT_NE(messageOf([&] { query.ExecSQL(); }).find("Open"), std::string::npos);
    setSql("DELETE", {"A1", "A2", "A3"});
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 2);
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(deleteFlags(), "*** ");
}

TEST_F(TQueryTest, ExecSqlPassesTheDeleteGuard) {
    setSql("SELECT *", {"A1", "A2", "A4"});
    query.Open();
    db::DeleteGuard guard;
    for (query.First(); !query.Eof(); query.Next()) {
        if (query.RecNo() != 2)
            guard.push_back({query.RecNo(), db::DbfTable::contentHash(query.RecordBytes())});
    }
    query.SetDeleteGuard(guard);
    setSql("DELETE", {"A1", "A2", "A4"});
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 2);
    EXPECT_EQ(deleteFlags(), "* **");

    query.SetDeleteGuard(std::nullopt);
    query.ExecSQL();
    EXPECT_EQ(query.RowsAffected(), 1);
    EXPECT_EQ(deleteFlags(), "****");
}

// A result larger than the work memory does not keep its records: they are read again as
// the rows are visited, with the same bytes and values, and a record another program
// changed or deleted since the SELECT stops the walk instead of being taken as it is now.
TEST_F(TQueryTest, ALargeResultReadsItsRecordsAgainAndRefusesOnesChangedSince) {
    const auto walk = [&] {
        std::vector<std::string> seen;
        for (query.First(); !query.Eof(); query.Next())
            seen.push_back(std::to_string(query.RecNo()) + ":" + std::string(query.RecordBytes()) +
                           ":" + query.FieldByName("MS_MEMO").AsString());
        return seen;
    };
    setSql("SELECT *", {"A1", "A2", "A4"});
    query.Open();
    const std::vector<std::string> kept = walk();
    query.Close();

    testsupport::ScopedWorkMemory small(1);
    query.Open();
    EXPECT_EQ(walk(), kept);
    EXPECT_EQ(walk(), kept);  // and again from the first row
    query.Close();

    const struct {
        const char* what;
        std::size_t at;  // offset in record 4 (A4)
        char byte;
    } changes[] = {{"a value changed", 3, 'X'}, {"the record deleted", 0, '*'}};
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        const std::string before = testsupport::readFileBytes(dir / "MASTER.DBF");
        std::string after = before;
        const std::size_t header =
            static_cast<unsigned char>(after[8]) | static_cast<unsigned char>(after[9]) << 8;
        const std::size_t recLen =
            static_cast<unsigned char>(after[10]) | static_cast<unsigned char>(after[11]) << 8;
        after[header + 3 * recLen + change.at] = change.byte;
        query.Open();
        testsupport::writeFileBytes(dir / "MASTER.DBF", after);
        const std::string message = messageOf(walk);
        query.Close();
        EXPECT_NE(message.find("レコード 4 は選択の後に他のプログラムで変更されました"),
                  std::string::npos)
            << message;
        testsupport::writeFileBytes(dir / "MASTER.DBF", before);
    }
}

}  // namespace
