// The batch deaccession module over a register written by DbfBuilder, checked with
// our reader and with python3-dbfread.

#include <gtest/gtest.h>

#include "BatchRun.h"
#include "ChildProcess.h"
#include "DbError.h"
#include "DbfTable.h"
#include "Exception.h"
#include "RegisterFixture.h"
#include "ScopedAlias.h"
#include "uModuleVessaro.h"

using batchtest::Cell;
using batchtest::Register;
using batchtest::runBatch;
using db::Date;
using IdList = TModuleVessaro::IdList;

namespace {

// The fixed day behind makeModule's default clock, so no result depends on the date the tests are
// run.
const Date kDay = batchtest::kBatchDay;

// The module asks its clock for the deaccession date, so a test that cares about dates passes its
// own. The caller owns the module.
std::unique_ptr<TModuleVessaro> makeModule(TModuleVessaro::Clock clock = [] { return kDay; }) {
    return std::make_unique<TModuleVessaro>(nullptr, std::move(clock));
}

// The IDs of the records not marked deleted, in the order dbfread returns them. A null ID becomes
// "", because get<std::string>() would throw on a JSON null. It needs dbfread, so tests that call
// it skip first when that is absent.
std::vector<std::string> liveIds(const std::filesystem::path& table) {
    std::vector<std::string> ids;
    for (const auto& r : batchtest::readWithDbfread(table))
        if (!r["deleted"].get<bool>())
            ids.push_back(r["MS_BOOKID"].is_null() ? "" : r["MS_BOOKID"].get<std::string>());
    return ids;
}

template <typename F>
std::string errorOf(F&& f) {
    return testsupport::messageOf(std::forward<F>(f));
}

}  // namespace

TEST(AddIdList, WritesOneLiteralPerLineWithLeadingCommas) {
    struct Case {
        IdList ids;
        std::vector<std::string> lines;
    };
    // Each ID becomes a quoted literal with its inner quotes doubled: an ID of two quotes gives
    // four, plus the enclosing pair, so six. Blanks around an ID and repeated IDs pass through
    // unchanged, and an empty list adds no line at all.
    const Case cases[] = {
        {{"A1"}, {"'A1'"}},
        {{"A1", "B2", "C3"}, {"'A1'", ",'B2'", ",'C3'"}},
        {{"O'Neil", "''"}, {"'O''Neil'", ",''''''"}},
        {{" x ", "A1", "A1"}, {"' x '", ",'A1'", ",'A1'"}},
        {{}, {}},
    };
    auto module = makeModule();
    for (const auto& c : cases) {
        // A new list for each case, so the comparison sees no lines from the case before.
        db::TStrings lines;
        module->AddIdList(c.ids, lines);
        EXPECT_EQ(lines.Lines(), c.lines);
    }
}

TEST(SelectMaster, BuildsTheStatementAroundTheListAndCounts) {
    Register reg;
    reg.writeMaster({{{"MS_BOOKID", "A1"}}, {{"MS_BOOKID", "B2"}}, {{"MS_BOOKID", "C3"}}});
    auto module = makeModule();
    const IdList ids{"A1", "C3", "Z9"};
    // The count is of records found, not of IDs asked for: A1 and C3 exist and Z9 does not, so
    // three IDs give 2.
    EXPECT_EQ(module->SelectMaster(&ids), 2);
    EXPECT_TRUE(module->qryMaster->Active());
    // The opening, the parentheses and each ID are separate lines. Z9 stays in the statement
    // although no record has it, as the list is not checked against the table first.
    const std::vector<std::string> expected{
        "SELECT * FROM 'MASTER.DBF' WHERE MS_BOOKID IN", "(", "'A1'", ",'C3'", ",'Z9'", ")"};
    EXPECT_EQ(module->qryMaster->SQL().Lines(), expected);
}

TEST(SelectMaster, EmptyOrAbsentListIsRefusedBeforeTheSqlIsTouched) {
    auto module = makeModule();
    // A marker line: if either method cleared or extended the statement before checking its list,
    // the comparison below would show it. No register is set up here, so the refusal must also
    // come before any table is needed.
    module->qryMaster->SQL().Add("untouched");
    const IdList empty;
    // The cast gives both elements the type const IdList*. With a bare nullptr the braced list
    // would have two types and the loop would not compile.
    for (const IdList* ids : {static_cast<const IdList*>(nullptr), &empty}) {
        EXPECT_EQ(errorOf([&] { module->SelectMaster(ids); }), "全ての蔵書を対象にはできません");
        EXPECT_EQ(errorOf([&] { module->DeleteMaster(ids); }), "全ての蔵書を対象にはできません");
        EXPECT_EQ(module->qryMaster->SQL().Lines(), std::vector<std::string>{"untouched"});
    }
}

TEST(TransferToJoseki, WithoutSelectionIsRefusedAndOpensNothing) {
    Register reg;
    reg.writeMaster({{{"MS_BOOKID", "A1"}}});
    reg.writeJoseki();
    auto module = makeModule();
    // The master can be closed in two ways: nothing was selected yet, as here, or a selection was
    // closed again, as below. Both must be refused before JOSEKI.DBF is opened.
    EXPECT_EQ(errorOf([&] { module->TransferToJoseki(); }), "原簿が閉じています");
    EXPECT_FALSE(module->tblJoseki->Active());
    const IdList ids{"A1"};
    module->SelectMaster(&ids);
    module->CloseMaster();
    EXPECT_EQ(errorOf([&] { module->TransferToJoseki(); }), "原簿が閉じています");
    EXPECT_FALSE(module->tblJoseki->Active());
}

TEST(Batch, MovesListedRecordsOnceIgnoringUnknownPartialAndBlankIds) {
    SKIP_WITHOUT_ORACLE("python3-dbfread");
    Register reg;
    reg.writeMaster({{{"MS_BOOKID", "A1"}},
                     {{"MS_BOOKID", "A10"}},
                     {{"MS_BOOKID", "B2"}},
                     {{"MS_BOOKID", Cell::null()}},
                     {{"MS_BOOKID", "a1"}},
                     {{"MS_BOOKID", "C3"}}});
    reg.writeJoseki();
    // Two records match: A1, listed twice but moved once, and B2. "B" must not match B2 by its
    // beginning, nor A1 match A10 or a1, and the empty and blank IDs must not pick up the record
    // whose ID is null.
    const IdList ids{"A1", "A1", "Z9", "B", "", "   ", "B2"};
    EXPECT_EQ(runBatch(ids), 2);

    // The record with a null ID shows as "" here and is still live.
    EXPECT_EQ(liveIds(reg.master()), (std::vector<std::string>{"A10", "", "a1", "C3"}));
    const auto copies = batchtest::readWithDbfread(reg.joseki());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0]["MS_BOOKID"], "A1");
    EXPECT_EQ(copies[1]["MS_BOOKID"], "B2");
    for (const auto& c : copies) EXPECT_EQ(c["MS_JSKDATE"], "2026-12-14");

    // The same list again finds nothing left to move.
    EXPECT_EQ(runBatch(ids), 0);
    // The first run marked A1 and B2 deleted, so the second select passes over them and JOSEKI.DBF
    // gains no second copies.
    EXPECT_EQ(batchtest::readWithDbfread(reg.joseki()).size(), 2u);
}

TEST(Batch, CopiesEveryColumnValueNullsMemosAndBinaryExactly) {
    SKIP_WITHOUT_ORACLE("python3-dbfread");
    Register reg;
    const std::string title = "\x90\x56\x82\xb5\x82\xa2\x96\x7b";  // 新しい本 in cp932
    // The explicit length is the whole literal: 13 bytes up to the blank after line2, then two
    // characters of two bytes each in cp932.
    const std::string memo = std::string("line1\r\nline2 \x83\x81\x83\x82", 17);
    std::string blob(3000, '\0');
    // As 7 and 256 share no factor, the bytes run through all 256 values before repeating. Zero
    // bytes therefore occur throughout, and a copy that stopped at one would come out short.
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>(i * 7);
    // Values at the edges of their types: 32767 is the largest smallint, -12.25 has an exact
    // binary form, and the 20 digits of MS_PAGE would lose precision if they passed through a
    // double.
    std::map<std::string, Cell> full{{"MS_BOOKID", "F1"},      {"MS_SYOMEI", title},
                                     {"MS_MEMO", memo},        {"MS_BLOB", blob},
                                     {"MS_KINGAKU", "-12.25"}, {"MS_TFMSUU", "32767"},
                                     {"MS_FUKUHON", "F"},      {"MS_PAGE", "12345678901234567890"},
                                     {"MS_TDATE", "19991231"}, {"MS_TFMHATU", "20010203"},
                                     {"MS_TFMKIN", "20040506"}};
    // Every other text column gets a value of its own, so that a value landing in another
    // column shows.
    char letter = 'A';
    // The value is a running letter and the column's name without its first three characters, cut
    // to the column's length. Even a column one character wide keeps its letter and so differs
    // from the others. Columns already set above are left alone.
    for (const auto& c : batchtest::masterColumns())
        if (c.type == 'C' && !full.count(c.name))
            full[c.name] =
                (std::string(1, letter++) + c.name.substr(3)).substr(0, std::size_t(c.length));
    std::map<std::string, Cell> nulls{{"MS_BOOKID", "N1"}};
    for (const auto& c : batchtest::masterColumns())
        if (c.name != "MS_BOOKID") nulls[c.name] = Cell::null();
    reg.writeMaster({full, nulls});
    reg.writeJoseki();
    // Read before the run, which marks these records deleted. Read afterwards, their "deleted"
    // flag would no longer equal that of the live copies.
    const auto originals = batchtest::readWithDbfread(reg.master());
    ASSERT_EQ(originals.size(), 2u);

    EXPECT_EQ(runBatch({"F1", "N1"}), 2);

    const auto copies = batchtest::readWithDbfread(reg.joseki());
    ASSERT_EQ(copies.size(), 2u);
    // Each copy has the master's columns but MS_EXTRA, with the master's values, and the
    // deaccession date.
    for (std::size_t i = 0; i < copies.size(); ++i) {
        // The whole JSON objects are compared, so a missing column, an extra one or a different
        // deleted flag fails as well as a wrong value.
        nlohmann::json expected = originals[i];
        expected.erase("MS_EXTRA");
        expected["MS_JSKDATE"] = "2026-12-14";
        EXPECT_EQ(copies[i], expected) << "copy of " << originals[i]["MS_BOOKID"];
    }
    const auto& f = copies[0];
    EXPECT_EQ(f["MS_SYOMEI"], "新しい本");
    // dbfread reads the 8 bytes after a dBASE IV memo as content (it takes the block's length
    // field as excluding its own header); our writer pads blocks with blanks.
    const std::string memoSeen = f["MS_MEMO"].get<std::string>();
    // Cuts the trailing blanks. Were there nothing but blanks, npos + 1 would wrap to 0 and leave
    // an empty string.
    EXPECT_EQ(memoSeen.substr(0, memoSeen.find_last_not_of(' ') + 1), "line1\r\nline2 メモ");
    EXPECT_DOUBLE_EQ(f["MS_KINGAKU"].get<double>(), -12.25);
    EXPECT_EQ(f["MS_TFMSUU"], 32767);
    EXPECT_EQ(f["MS_FUKUHON"], false);
    EXPECT_EQ(f["MS_PAGE"], "12345678901234567890");
    EXPECT_EQ(f["MS_TDATE"], "1999-12-31");
    // This test sets no MS_UPLDATE, so the date comes from the fixture's own row defaults.
    EXPECT_EQ(f["MS_UPLDATE"], "2020-04-01");
    EXPECT_FALSE(f.contains("MS_EXTRA"));

    // The copy of N1 must be blank in every column except its ID and the stamped date. Memo and
    // binary columns are left to the byte comparison further down.
    for (const auto& c : batchtest::josekiColumns()) {
        if (c.name == "MS_BOOKID" || c.name == "MS_JSKDATE" || c.type == 'M' || c.type == 'B')
            continue;
        // dbfread shows a blank character column as "", every other blank as null.
        const auto& seen = copies[1][c.name];
        EXPECT_TRUE(c.type == 'C' ? seen == "" : seen.is_null()) << c.name << " = " << seen;
    }

    // Memo and binary content, byte for byte, through our own reader.
    auto table = db::DbfTable::open(reg.dir(), "JOSEKI.DBF", db::DbfTable::Access::ReadOnly);
    const auto memoIndex = *table->fieldIndex("MS_MEMO");
    const auto blobIndex = *table->fieldIndex("MS_BLOB");
    // Record numbers start at 1: record 1 is the copy of F1, record 2 that of N1. The memo is
    // compared as raw cp932 bytes, with no decoding in between.
    const auto r1 = table->readRecord(1);
    EXPECT_EQ(std::get<db::Text>(table->decode(memoIndex, r1)).bytes, memo);
    EXPECT_EQ(std::get<db::Blob>(table->decode(blobIndex, r1)).bytes, blob);
    const auto r2 = table->readRecord(2);
    EXPECT_TRUE(db::isNull(table->decode(memoIndex, r2)));
    EXPECT_TRUE(db::isNull(table->decode(blobIndex, r2)));
}

TEST(Batch, RunAcrossMidnightStampsEachRecordWithItsOwnDate) {
    SKIP_WITHOUT_ORACLE("python3-dbfread");
    Register reg;
    reg.writeMaster({{{"MS_BOOKID", "A1"}}, {{"MS_BOOKID", "B2"}}, {{"MS_BOOKID", "C3"}}});
    reg.writeJoseki();
    // The clock hands out one entry per call. A date taken once for the whole run would leave
    // asked at 1, and a fourth call would make at() throw, so the test requires exactly one
    // reading per record, in record order.
    std::vector<Date> days{{2026, 12, 31}, {2026, 12, 31}, {2027, 1, 1}};
    std::size_t asked = 0;
    EXPECT_EQ(runBatch({"A1", "B2", "C3"}, [&] { return days.at(asked++); }), 3);
    EXPECT_EQ(asked, 3u);
    const auto copies = batchtest::readWithDbfread(reg.joseki());
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies[0]["MS_JSKDATE"], "2026-12-31");
    EXPECT_EQ(copies[1]["MS_JSKDATE"], "2026-12-31");
    EXPECT_EQ(copies[2]["MS_JSKDATE"], "2027-01-01");
}

// Each case must fail before anything is written to either table.
TEST(Batch, RefusedRunsWriteNothing) {
    struct Case {
        const char* what;
        std::function<void(Register&)> setUp;
        std::vector<std::string> mustMention;
    };
    auto withoutColumn = [](std::vector<batchtest::FieldDescriptor> cols, const std::string& name) {
        std::erase_if(cols, [&](const auto& c) { return c.name == name; });
        return cols;
    };
    auto retyped = [](std::vector<batchtest::FieldDescriptor> cols, const std::string& name,
                      const batchtest::FieldDescriptor& column) {
        for (auto& c : cols)
            if (c.name == name) c = column;
        return cols;
    };
    const std::vector<std::map<std::string, Cell>> rows{{{"MS_BOOKID", "A1"}},
                                                        {{"MS_BOOKID", "B2"}}};
    const Case cases[] = {
        {"JOSEKI.DBF missing", [&](Register& r) { r.writeMaster(rows); }, {"JOSEKI.DBF"}},
        {"declared column missing",
         [&](Register& r) {
             r.writeMaster(rows);
             r.writeJoseki(withoutColumn(batchtest::josekiColumns(), "MS_ISBN"));
         },
         {"MS_ISBN"}},
        {"declared column of another kind",
         [&](Register& r) {
             r.writeMaster(rows);
             r.writeJoseki(retyped(batchtest::josekiColumns(), "MS_TFMSUU", {"MS_TFMSUU", 'C', 6}));
         },
         {"MS_TFMSUU", "Smallint"}},
        {"master column missing",
         [&](Register& r) {
             auto cols = withoutColumn(batchtest::masterColumns(), "MS_KENMEI");
             testsupport::DbfBuilder b(0x8B, cols);
             for (const auto& row : rows) b.record(batchtest::masterRow(cols, row));
             b.write(r.master());
             r.writeJoseki();
         },
         {"MS_KENMEI"}},
        {"MS_TFMSUU beyond the smallint range (second record)",
         [&](Register& r) {
             r.writeMaster({{{"MS_BOOKID", "A1"}, {"MS_TFMSUU", "32767"}},
                            {{"MS_BOOKID", "B2"}, {"MS_TFMSUU", "32768"}}});
             r.writeJoseki();
         },
         {"B2", "MS_TFMSUU"}},
        {"text longer than its field",
         [&](Register& r) {
             auto cols = retyped(batchtest::masterColumns(), "MS_ISBN", {"MS_ISBN", 'C', 20});
             testsupport::DbfBuilder b(0x8B, cols);
             b.record(batchtest::masterRow(cols, {{"MS_BOOKID", "A1"}}));
             b.record(
                 batchtest::masterRow(cols, {{"MS_BOOKID", "B2"}, {"MS_ISBN", "97840000000001"}}));
             b.write(r.master());
             r.writeJoseki();
         },
         {"B2", "MS_ISBN"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Register reg;
        c.setUp(reg);
        const std::string before = reg.snapshot();
        const std::string error = errorOf([&] { runBatch({"A1", "B2"}); });
        for (const auto& word : c.mustMention)
            EXPECT_NE(error.find(word), std::string::npos) << error;
        EXPECT_EQ(reg.snapshot(), before);
    }
}

// A memo that JOSEKI.DBT cannot take, in the last of many records, is found by the check
// before anything is written.
TEST(Batch, MemoInALateRecordThatJosekiCannotTakeWritesNothing) {
    Register reg;
    std::vector<std::map<std::string, Cell>> rows;
    IdList ids;
    // IDs N0 to N599, of which just the last record gets a memo. The check has to reach record 600
    // before the first copy is written.
    for (int i = 0; i < 600; ++i) {
        ids.push_back("N" + std::to_string(i));
        rows.push_back({{"MS_BOOKID", ids.back()}});
    }
    rows.back()["MS_MEMO"] = "a memo at the very end";
    reg.writeMaster(rows);
    reg.writeJoseki();
    // Removed after writeJoseki, so the table itself remains and opens while its memo file is
    // gone.
    std::filesystem::remove(reg.dir() / "JOSEKI.DBT");
    const std::string before = reg.snapshot();
    const std::string error = errorOf([&] { runBatch(ids); });
    EXPECT_NE(error.find("N599"), std::string::npos) << error;
    EXPECT_NE(error.find("JOSEKI.DBT"), std::string::npos) << error;
    EXPECT_EQ(reg.snapshot(), before);
}

TEST(Batch, MissingMasterIsRefusedWithItsName) {
    Register reg;
    reg.writeJoseki();
    auto module = makeModule();
    const IdList ids{"A1"};
    const std::string error = errorOf([&] { module->SelectMaster(&ids); });
    EXPECT_NE(error.find("MASTER.DBF"), std::string::npos) << error;
    // A failed open must not leave the query marked active, or TransferToJoseki would take the
    // master for selected.
    EXPECT_FALSE(module->qryMaster->Active());
}

// A1 and B2 selected and copied; the delete has not run yet.
struct CopiedNotDeleted {
    // Members are destroyed in reverse order, so the module goes before the register whose tables
    // it has open. The same module must do all three steps, as the delete depends on what this one
    // copied.
    Register reg;
    const IdList ids{"A1", "B2"};
    std::unique_ptr<TModuleVessaro> module = makeModule();
    CopiedNotDeleted() {
        reg.writeMaster({{{"MS_BOOKID", "A1"}}, {{"MS_BOOKID", "B2"}}});
        reg.writeJoseki();
        module->SelectMaster(&ids);
        EXPECT_EQ(module->TransferToJoseki(), 2);
    }
};

TEST(Batch, RecordAddedBetweenSelectAndDeleteIsNotDeletedUncopied) {
    // The second process: appends a record with a listed ID to the master in its folder.
    if (auto folder = testsupport::ChildProcess::argumentFor("append-A1")) {
        // Turns 0 only once the append has returned. Any exception leaves it at 1, which the
        // parent sees from wait().
        int status = 1;
        try {
            // The folder travels as UTF-8 bytes and is rebuilt as a u8string, so a path with
            // non-ASCII characters does not depend on the local code page.
            const std::filesystem::path path(std::u8string(folder->begin(), folder->end()));
            auto other = db::DbfTable::open(path, "MASTER.DBF", db::DbfTable::Access::ReadWrite);
            std::vector<db::Value> values(other->fields().size());
            values[*other->fieldIndex("MS_BOOKID")] = db::Text{"A1"};
            values[*other->fieldIndex("MS_SYOMEI")] = db::Text{"late arrival"};
            other->append(values);
            status = 0;
        } catch (...) {
        }
        // The child must leave here: the rest of the test body is the parent's part.
        testsupport::ChildProcess::exit(status);
    }
    SKIP_WITHOUT_ORACLE("python3-dbfread");
    CopiedNotDeleted run;
    Register& reg = run.reg;
    const IdList& ids = run.ids;
    TModuleVessaro& module = *run.module;

    // A second process appends a record with a listed ID before the delete runs.
    const std::u8string folder = reg.dir().u8string();
    testsupport::ChildProcess child("append-A1", std::string(folder.begin(), folder.end()));
    // Without this the test could pass although no record had been added.
    ASSERT_EQ(child.wait(), 0);
    // The new record has the listed ID A1 but was not copied. A delete going by the ID list alone
    // would mark it too and lose it.
    module.DeleteMaster(&ids);

    const auto master = batchtest::readWithDbfread(reg.master());
    // Titles are collected rather than IDs, because the copied record and the late one are both
    // A1.
    std::vector<std::string> live;
    for (const auto& r : master)
        if (!r["deleted"].get<bool>()) live.push_back(r["MS_SYOMEI"].get<std::string>());
    EXPECT_EQ(live, std::vector<std::string>{"late arrival"});
}

TEST(Batch, CopiedRecordChangedBeforeTheDeleteStaysAndIsReported) {
    SKIP_WITHOUT_ORACLE("python3-dbfread");
    CopiedNotDeleted run;
    Register& reg = run.reg;
    const IdList& ids = run.ids;
    TModuleVessaro& module = *run.module;

    // Another program rewrites B2's title in place between the copy and the delete.
    std::string bytes = testsupport::readFileBytes(reg.master());
    // The first "B2" in the file is taken to be the ID field of the second record, so nothing
    // before it, header included, may contain those two letters.
    const auto at = bytes.find("B2");
    ASSERT_NE(at, std::string::npos);
    // The sum is the widths of the columns from MS_BOOKID (13) up to the title, 64 bytes in all.
    // It must be adjusted if the fixture's master columns before MS_SYOMEI change.
    bytes[at + 13 + 1 + 13 + 1 + 1 + 14 + 8 + 13] = 'Q';  // first byte of MS_SYOMEI
    testsupport::writeFileBytes(reg.master(), bytes);

    // The error counts the one record held back. It does not undo the rest: A1 was unchanged since
    // its copy and is deleted, which leaves B2 as the one live record.
    const std::string error = errorOf([&] { module.DeleteMaster(&ids); });
    EXPECT_NE(error.find("1 件"), std::string::npos) << error;
    EXPECT_EQ(liveIds(reg.master()), std::vector<std::string>{"B2"});
}

// The register may be out of reach when the module is made: nothing is opened until a
// list is selected.
TEST(TModuleVessaro, ConstructionTouchesNoDatabase) {
    // Declared before the module, so the alias leads nowhere for the module's whole life and any
    // attempt to open a table in the constructor would fail.
    testsupport::ScopedAlias unreachable("Tellarin", "/nonexistent/register");
    auto module = makeModule();
    EXPECT_FALSE(module->qryMaster->Active());
    EXPECT_FALSE(module->tblJoseki->Active());
    EXPECT_EQ(module->qryMaster->SQL().Count(), 0);
}

// The 33 declared fields of tblJoseki, in order: each member is the field of its column,
// named after the table and the column, of the column's kind and declared size (character
// sizes count bytes; MS_PAGE is declared without one and has 20).
TEST(TModuleVessaro, DeclaresTheDeaccessionTablesFieldsInOrder) {
    using db::TFieldType;
    auto module = makeModule();
    TModuleVessaro& m = *module;
    struct Declared {
        const db::TField* member;
        const char* column;
        TFieldType type;
        int size;
    };
    const std::vector<Declared> expected = {
        {m.tblJosekiMS_BOOKID, "MS_BOOKID", TFieldType::ftString, 13},
        {m.tblJosekiMS_FUKUHON, "MS_FUKUHON", TFieldType::ftBoolean, 0},
        {m.tblJosekiMS_FUKUID, "MS_FUKUID", TFieldType::ftString, 13},
        {m.tblJosekiMS_SKUBUN, "MS_SKUBUN", TFieldType::ftString, 1},
        {m.tblJosekiMS_KKUBUN, "MS_KKUBUN", TFieldType::ftString, 1},
        {m.tblJosekiMS_SEIKYU, "MS_SEIKYU", TFieldType::ftString, 14},
        {m.tblJosekiMS_UKEIRE, "MS_UKEIRE", TFieldType::ftString, 8},
        {m.tblJosekiMS_ISBN, "MS_ISBN", TFieldType::ftString, 13},
        {m.tblJosekiMS_SYOMEI, "MS_SYOMEI", TFieldType::ftString, 200},
        {m.tblJosekiMS_SYOKANA, "MS_SYOKANA", TFieldType::ftString, 160},
        {m.tblJosekiMS_CHOSYA, "MS_CHOSYA", TFieldType::ftString, 200},
        {m.tblJosekiMS_CHOKANA, "MS_CHOKANA", TFieldType::ftString, 160},
        {m.tblJosekiMS_NAIYO, "MS_NAIYO", TFieldType::ftString, 200},
        {m.tblJosekiMS_KENMEI, "MS_KENMEI", TFieldType::ftString, 120},
        {m.tblJosekiMS_SYUNEN, "MS_SYUNEN", TFieldType::ftString, 4},
        {m.tblJosekiMS_SYUPAN, "MS_SYUPAN", TFieldType::ftString, 30},
        {m.tblJosekiMS_PAGE, "MS_PAGE", TFieldType::ftString, 20},
        {m.tblJosekiMS_OOKISA, "MS_OOKISA", TFieldType::ftString, 10},
        {m.tblJosekiMS_KINGAKU, "MS_KINGAKU", TFieldType::ftFloat, 0},
        {m.tblJosekiMS_KOUNYU, "MS_KOUNYU", TFieldType::ftString, 2},
        {m.tblJosekiMS_HIMOKU, "MS_HIMOKU", TFieldType::ftString, 2},
        {m.tblJosekiMS_SYOZAI, "MS_SYOZAI", TFieldType::ftString, 2},
        {m.tblJosekiMS_MEMO, "MS_MEMO", TFieldType::ftMemo, 1},
        {m.tblJosekiMS_BLOB, "MS_BLOB", TFieldType::ftTypedBinary, 1},
        {m.tblJosekiMS_KYUID, "MS_KYUID", TFieldType::ftString, 13},
        {m.tblJosekiMS_UPLDATE, "MS_UPLDATE", TFieldType::ftDate, 0},
        {m.tblJosekiMS_TMARK, "MS_TMARK", TFieldType::ftString, 1},
        {m.tblJosekiMS_TDATE, "MS_TDATE", TFieldType::ftDate, 0},
        {m.tblJosekiMS_TZENKAI, "MS_TZENKAI", TFieldType::ftString, 1},
        {m.tblJosekiMS_TFMSUU, "MS_TFMSUU", TFieldType::ftSmallint, 0},
        {m.tblJosekiMS_TFMHATU, "MS_TFMHATU", TFieldType::ftDate, 0},
        {m.tblJosekiMS_TFMKIN, "MS_TFMKIN", TFieldType::ftDate, 0},
        {m.tblJosekiMS_JSKDATE, "MS_JSKDATE", TFieldType::ftDate, 0},
    };
    const std::vector<db::TField*>& fields = m.tblJoseki->Fields();
    ASSERT_EQ(fields.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const Declared& e = expected[i];
        SCOPED_TRACE(e.column);
        EXPECT_EQ(fields[i], e.member);
        EXPECT_EQ(fields[i]->FieldName(), e.column);
        EXPECT_EQ(fields[i]->Name, std::string("tblJoseki") + e.column);
        EXPECT_EQ(fields[i]->DataType(), e.type);
        EXPECT_EQ(fields[i]->Size(), e.size);
    }
}
