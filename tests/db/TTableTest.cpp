// TTable with declared fields: binding on Open, Append/Assign/Post, and what a refused
// open, a refused post or an unposted record leaves in the file (nothing).

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DbError.h"
#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ScopedAlias.h"
#include "TBlobField.h"
#include "TBooleanField.h"
#include "TDateField.h"
#include "TFloatField.h"
#include "TMemoField.h"
#include "TQuery.h"
#include "TSmallintField.h"
#include "TStringField.h"
#include "TTable.h"
#include "ValueText.h"

namespace {

using db::Value;
using testsupport::Cell;
using testsupport::DbfBuilder;
using testsupport::TempDir;

std::string messageOf(const std::function<void()>& run) {
    return testsupport::messageOf<db::DbError>(run);
}

std::string show(const Value& v) {
    return std::string(db::ValueText::kindName(v)) + " " + db::ValueText::format(v);
}

const std::string kCp932 = "\x93\xfa\x96\x7b\x8c\xea";  // 日本語
// Longer than one memo block, with line breaks, NUL, and the dBASE III end mark.
const std::string kMemo =
    kCp932 + "\r\n" + std::string(700, 'm') + std::string("\0\x1a", 2) + kCp932;
const std::string kBinary = std::string("\x00\x1a\xff\xfe\r\n", 6) + std::string(600, '\x1a');

class TTableTest : public testing::Test {
  protected:
    void SetUp() override {
        DbfBuilder master(0x8B, {{"MS_BOOKID", 'C', 13},
                                 {"MS_FUKUHON", 'L'},
                                 {"MS_PAGE", 'C', 30},
                                 {"MS_KINGAKU", 'N', 10, 2},
                                 {"MS_MEMO", 'M'},
                                 {"MS_BLOB", 'B'},
                                 {"MS_TDATE", 'D'},
                                 {"MS_TFMSUU", 'N', 6}});
        master.record({kCp932 + "01", "T", "12p", "1234.50", kMemo, kBinary, "20240229", "32767"});
        master.record({"A2", Cell::null(), Cell::null(), Cell::null(), "", Cell::null(),
                       Cell::null(), Cell::null()});
        master.record({"A3", "F", "", "", Cell::null(), Cell::null(), "", "32768"});
        master.write(dir / "MASTER.DBF");
        joseki().write(dir / "JOSEKI.DBF");
        build();
    }
    // A fresh module with the table and its declared fields (the old ones die with the
    // old module).
    void build() {
        module = std::make_unique<db::TComponent>();
        db::TComponent* owner = module.get();
        table = new db::TTable(owner);
        table->DatabaseName = "Tellarin";
        table->TableName = "JOSEKI.DBF";
        new db::TStringField(owner, table, "MS_BOOKID", 13);
        new db::TBooleanField(owner, table, "MS_FUKUHON");
        new db::TStringField(owner, table, "MS_PAGE");
        new db::TFloatField(owner, table, "MS_KINGAKU");
        new db::TMemoField(owner, table, "MS_MEMO", 1);
        new db::TBlobField(owner, table, "MS_BLOB", 1, db::TFieldType::ftTypedBinary);
        new db::TDateField(owner, table, "MS_TDATE");
        new db::TSmallintField(owner, table, "MS_TFMSUU");
        jskdate = new db::TDateField(owner, table, "MS_JSKDATE");
    }

    // The destination: the declared columns (some in other dBASE types), plus one
    // column no field is declared for.
    static DbfBuilder joseki(char pageType = 'C') {
        return DbfBuilder(0x8B, {{"MS_BOOKID", 'C', 13},
                                 {"MS_FUKUHON", 'L'},
                                 {"MS_PAGE", pageType, 20},
                                 {"MS_KINGAKU", 'F', 12, 2},
                                 {"MS_MEMO", 'M'},
                                 {"MS_BLOB", 'B'},
                                 {"MS_TDATE", 'D'},
                                 {"MS_TFMSUU", 'N', 6},
                                 {"MS_EXTRA", 'C', 5},
                                 {"MS_JSKDATE", 'D'}});
    }
    std::unique_ptr<db::DbfTable> read(const std::string& name) {
        return db::DbfTable::open(dir.path(), name, db::DbfTable::Access::ReadOnly);
    }
    std::string josekiBytes() { return testsupport::readFileBytes(dir / "JOSEKI.DBF"); }
    // Opens the master selection of ids.
    void select(db::TQuery& query, const std::string& inList) {
        query.DatabaseName = "Tellarin";
        query.SQL().Add("SELECT * FROM 'MASTER.DBF' WHERE MS_BOOKID IN (" + inList + ")");
        query.Open();
    }
    // Appends a copy of the query's current record, as the batch does.
    void copyCurrent(const db::TQuery& query) {
        table->Append();
        for (const char* name : {"MS_BOOKID", "MS_FUKUHON", "MS_PAGE", "MS_KINGAKU", "MS_MEMO",
                                 "MS_BLOB", "MS_TDATE", "MS_TFMSUU"}) {
            table->FieldByName(name).Assign(query.FieldByName(name));
        }
        jskdate->SetDate({2025, 1, 31});
        table->Post();
    }

    TempDir dir;
    testsupport::ScopedAlias alias{"Tellarin", dir.path()};
    std::unique_ptr<db::TComponent> module;  // owns the table and fields, as the data module does
    db::TTable* table = nullptr;
    db::TDateField* jskdate = nullptr;
};

TEST_F(TTableTest, CopiesRecordsByAssignmentWithContentAndNullsIntact) {
    db::TQuery query(nullptr);
    select(query, "'" + kCp932 + "01', 'A2'");
    table->Open();
    EXPECT_EQ(table->FieldByName("MS_MEMO").Size(), 10);  // the column's size, not the declared 1
    EXPECT_EQ(table->FieldByName("MS_BLOB").Size(), 10);
    EXPECT_EQ(table->FieldByName("MS_PAGE").Size(), 20);
    for (query.First(); !query.Eof(); query.Next()) copyCurrent(query);
    table->Close();

    auto master = read("MASTER.DBF");
    auto joseki = read("JOSEKI.DBF");
    ASSERT_EQ(joseki->recordCount(), 2u);
    const db::Date stamp{2025, 1, 31};
    for (std::uint32_t r = 1; r <= 2; ++r) {
        SCOPED_TRACE("record " + std::to_string(r));
        const db::Bytes from = master->readRecord(r), to = joseki->readRecord(r);
        for (std::size_t c = 0; c < master->fields().size(); ++c) {
            const std::string& name = master->fields()[c].name;
            const Value want = master->decode(c, from);
            const Value got = joseki->decode(*joseki->fieldIndex(name), to);
            if (name == "MS_MEMO" && r == 2) {  // an empty memo arrives as no memo
                EXPECT_TRUE(db::isNull(got)) << show(got);
                continue;
            }
            EXPECT_TRUE(got == want) << name << ": " << show(got) << " vs " << show(want);
        }
        EXPECT_TRUE(db::isNull(joseki->decode(*joseki->fieldIndex("MS_EXTRA"), to)));
        EXPECT_TRUE(joseki->decode(*joseki->fieldIndex("MS_JSKDATE"), to) == Value{stamp});
    }
    const db::Bytes first = joseki->readRecord(1);
    EXPECT_TRUE(joseki->decode(4, first) == Value{db::Text{kMemo}});
    EXPECT_TRUE(joseki->decode(5, first) == Value{db::Blob{kBinary}});
    EXPECT_TRUE(joseki->decode(3, first) == Value{1234.5});
    EXPECT_TRUE(joseki->decode(7, first) == Value{std::int64_t{32767}});
}

TEST_F(TTableTest, RefusedValueStopsTheCopyAndTheRecordIsNeverWritten) {
    db::TQuery query(nullptr);
    select(query, "'A3'");
    table->Open();
    const std::string before = josekiBytes();
    query.First();
    const std::string refused =
        "フィールド MS_TFMSUU の値 32768 は範囲外です (-32768〜32767) (JOSEKI.DBF)";
    auto& tfmsuu = table->FieldByName("MS_TFMSUU");
    EXPECT_EQ(messageOf([&] { tfmsuu.CheckAssign(query.FieldByName("MS_TFMSUU")); }), refused);
    EXPECT_NO_THROW(table->FieldByName("MS_BOOKID").CheckAssign(query.FieldByName("MS_BOOKID")));
    EXPECT_FALSE(table->Editing());  // checking stores nothing and needs no record
    EXPECT_EQ(messageOf([&] { copyCurrent(query); }), refused);
    EXPECT_TRUE(table->Editing());
    delete table;  // destroying the table drops the pending record
    EXPECT_EQ(josekiBytes(), before);
}

TEST_F(TTableTest, RefusedOpenLeavesTheTableClosedAndTheFileUntouched) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::string message;  // exact, or a fragment when it names an engine message
        bool exact;
    };
    const std::vector<Case> cases = {
        {"missing file", [&] { table->TableName = "NONE.DBF"; }, "NONE.DBF", false},
        {"missing field", [&] { new db::TStringField(module.get(), table, "MS_SYOMEI", 200); },
         "フィールド 'MS_SYOMEI' が見つかりません (JOSEKI.DBF)", true},
        {"kind mismatch", [&] { joseki('N').write(dir / "JOSEKI.DBF"); },
         "フィールド MS_PAGE の型が一致しません: フィールドは String、JOSEKI.DBF の列は N(20)",
         true},
        {"smallint on text",
         [&] {
             delete table->FindField("MS_PAGE");
             new db::TSmallintField(module.get(), table, "MS_PAGE");
         },
         "フィールド MS_PAGE の型が一致しません: フィールドは Smallint、JOSEKI.DBF の列は C(20)",
         true},
        {"OLE on binary",
         [&] {
             delete table->FindField("MS_BLOB");
             new db::TBlobField(module.get(), table, "MS_BLOB", db::TFieldType::ftDBaseOle);
         },
         "フィールドは DBaseOle、JOSEKI.DBF の列は B(10)", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        joseki().write(dir / "JOSEKI.DBF");
        build();
        c.arrange();
        const std::string before = testsupport::readFileBytes(dir / "JOSEKI.DBF");
        const std::string message = messageOf([&] { table->Open(); });
        if (c.exact) {
            EXPECT_EQ(message, c.message);
        } else {
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        }
        EXPECT_FALSE(table->Active());
        EXPECT_THROW(table->Append(), db::DbError);
        EXPECT_THROW(table->FieldByName("MS_BOOKID").AsValue(), db::DbError);
        EXPECT_EQ(testsupport::readFileBytes(dir / "JOSEKI.DBF"), before);
    }
}

TEST_F(TTableTest, UnpostedRecordIsDroppedByCloseAndByDestruction) {
    const std::string before = josekiBytes();
    table->Open();
    table->Append();
    table->FieldByName("MS_BOOKID").SetValue(db::Text{"X1"});
    EXPECT_EQ(table->FieldByName("MS_BOOKID").AsString(), "X1");
    table->Close();
    EXPECT_FALSE(table->Editing());
    EXPECT_EQ(josekiBytes(), before);

    table->Open();
    table->Append();
    table->FieldByName("MS_BOOKID").SetValue(db::Text{"X2"});
    table->Append();  // a second Append drops the first record
    EXPECT_TRUE(table->FieldByName("MS_BOOKID").IsNull());
    table->FieldByName("MS_BOOKID").SetValue(db::Text{"X3"});
    delete table;
    EXPECT_EQ(josekiBytes(), before);
}

TEST_F(TTableTest, RefusedPostKeepsTheRecordPendingAndUnwritten) {
    joseki().productionIndexFlag(true).write(dir / "JOSEKI.DBF");
    testsupport::writeFileBytes(dir / "JOSEKI.MDX", std::string(1024, '\0'));
    const std::string before = josekiBytes();
    table->Open();
    table->Append();
    table->FieldByName("MS_BOOKID").SetValue(db::Text{"X1"});
    EXPECT_NE(messageOf([&] { table->Post(); }).find("JOSEKI.MDX"), std::string::npos);
    EXPECT_TRUE(table->Editing());
    EXPECT_EQ(table->FieldByName("MS_BOOKID").AsString(), "X1");
    EXPECT_EQ(josekiBytes(), before);
}

TEST_F(TTableTest, FieldsNeedAnOpenTableAndAnAppendedRecord) {
    auto& bookId = table->FieldByName("MS_BOOKID");
    EXPECT_THROW(bookId.AsValue(), db::DbError);  // closed
    EXPECT_THROW(table->Append(), db::DbError);
    table->Open();
    EXPECT_THROW(bookId.AsValue(), db::DbError);  // no current record
    EXPECT_THROW(bookId.SetValue(db::Text{"X"}), db::DbError);
    EXPECT_THROW(table->Post(), db::DbError);
    EXPECT_EQ(messageOf([&] { table->FieldByName("MS_NONE"); }),
              "フィールド 'MS_NONE' が見つかりません (JOSEKI.DBF)");
    table->Append();
    table->Post();  // an all-blank record apart from nothing: every column null
    auto joseki = read("JOSEKI.DBF");
    ASSERT_EQ(joseki->recordCount(), 1u);
    const db::Bytes record = joseki->readRecord(1);
    for (std::size_t c = 0; c < joseki->fields().size(); ++c) {
        EXPECT_TRUE(db::isNull(joseki->decode(c, record))) << joseki->fields()[c].name;
    }
}

// Cached updates: Post keeps the copies, ApplyUpdates writes them, all or the oldest few
// in one append, with the same bytes as posting them one by one; CancelUpdates and Close
// drop what was kept; a refused apply keeps them.
TEST_F(TTableTest, CachedUpdatesWriteWhatPostingOneByOneWrites) {
    db::TQuery query(nullptr);
    select(query, "'" + kCp932 + "01','A2'");
    table->Open();
    for (query.First(); !query.Eof(); query.Next()) copyCurrent(query);
    table->Close();
    const std::string oneByOne = josekiBytes();
    const std::string oneByOneMemo = testsupport::readFileBytes(dir / "JOSEKI.DBT");

    joseki().write(dir / "JOSEKI.DBF");
    const std::string empty = josekiBytes();
    table->Open();
    table->CachedUpdates = true;
    for (query.First(); !query.Eof(); query.Next()) copyCurrent(query);
    EXPECT_EQ(table->UpdatesPending(), 2u);
    EXPECT_EQ(josekiBytes(), empty);
    EXPECT_EQ(table->ApplyUpdates(1), 1u);  // the oldest first, a group at a time
    EXPECT_EQ(table->UpdatesPending(), 1u);
    EXPECT_EQ(table->ApplyUpdates(), 1u);
    EXPECT_EQ(table->UpdatesPending(), 0u);
    EXPECT_EQ(table->ApplyUpdates(), 0u);  // nothing kept: nothing written
    EXPECT_EQ(josekiBytes(), oneByOne);
    EXPECT_EQ(testsupport::readFileBytes(dir / "JOSEKI.DBT"), oneByOneMemo);

    query.First();
    copyCurrent(query);
    table->CancelUpdates();
    EXPECT_EQ(table->ApplyUpdates(), 0u);
    copyCurrent(query);
    table->Close();
    EXPECT_EQ(table->UpdatesPending(), 0u);
    EXPECT_EQ(josekiBytes(), oneByOne);
}

TEST_F(TTableTest, RefusedApplyKeepsTheCachedRecordsUnwritten) {
    joseki().productionIndexFlag(true).write(dir / "JOSEKI.DBF");
    testsupport::writeFileBytes(dir / "JOSEKI.MDX", std::string(1024, '\0'));
    const std::string before = josekiBytes();
    db::TQuery query(nullptr);
    select(query, "'" + kCp932 + "01','A2'");
    table->Open();
    table->CachedUpdates = true;
    for (query.First(); !query.Eof(); query.Next()) copyCurrent(query);
    EXPECT_NE(messageOf([&] { table->ApplyUpdates(); }).find("JOSEKI.MDX"), std::string::npos);
    EXPECT_EQ(table->UpdatesPending(), 2u);
    EXPECT_EQ(josekiBytes(), before);
}

}  // namespace
