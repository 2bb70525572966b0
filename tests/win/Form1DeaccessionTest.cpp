// 除籍する on the Win32 window: a real run on a generated register, started by the button.

#include <map>
#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "DbfTable.h"
#include "Form1Fixture.h"
#include "RegisterGenerator.h"
#include "ScopedAlias.h"

namespace {

using Texts = std::vector<std::wstring>;
using Ids = std::vector<std::string>;

// The run's date, not the machine's: a run stamped with the system date is caught, and
// midnight changes nothing.
const db::Date kToday{2030, 3, 31};

// One record reduced to what the tests compare. bookId stays empty if the field does not decode to
// text, and stamped stays empty if the column is missing or holds no date.
struct Row {
    std::string bookId;
    bool deleted = false;
    std::string stamped;  // MS_JSKDATE as YYYY-MM-DD, when the table has it
};

// The records of a table, in record order, read with the engine's table reader.
std::vector<Row> ReadRows(const std::filesystem::path& folder, const char* table) {
    auto dbf = db::DbfTable::open(folder, table, db::DbfTable::Access::ReadOnly);
    // The ID column is dereferenced unchecked, so a table passed here must have it; the date
    // column may be absent. Both positions are looked up once, before the scan.
    const std::size_t bookId = *dbf->fieldIndex("MS_BOOKID");
    const auto stamp = dbf->fieldIndex("MS_JSKDATE");
    std::vector<Row> rows;
    dbf->scan([&](std::uint32_t, db::BytesView record) {
        Row row;
        // The first byte of a DBF record is its deletion flag, with * for deleted. Such records
        // are kept in the result, since the tests look for the flag.
        row.deleted = record[0] == '*';
        const db::Value id = dbf->decode(bookId, record);
        if (const auto* text = std::get_if<db::Text>(&id))
            row.bookId.assign(text->bytes.begin(), text->bytes.end());
        if (stamp) {
            const db::Value date = dbf->decode(*stamp, record);
            if (const auto* d = std::get_if<db::Date>(&date)) row.stamped = d->toIso();
        }
        rows.push_back(row);
        return true;
    });
    return rows;
}

class Form1DeaccessionTest : public wintest::Form1Fixture {
  protected:
    // The register is on disk before the base SetUp runs, and form_ is used only after it.
    void SetUp() override {
        demo::RegisterOptions options;
        options.records = 20;
        demo::RegisterGenerator(options).write(dir_.path());
        Form1Fixture::SetUp();
        form_->SetToday([] { return kToday; });
    }

    // Sent rather than posted, so the button's click handler has finished when this returns and
    // results can be checked at once.
    void Click() const { SendMessageW(Button(), BM_CLICK, 0, 0); }

    testsupport::TempDir dir_;
    // Declared after dir_ because it takes that folder's path; members are destroyed in reverse,
    // so the alias goes before the folder.
    testsupport::ScopedAlias alias_{"Tellarin", dir_.path()};
};

TEST_F(Form1DeaccessionTest, ButtonMovesTheListedBooksAndReportsTheCount) {
    // Two existing IDs, one the register does not have, and a repeat of the first: four entries,
    // but two books to move.
    for (const wchar_t* id : {L"V00000003", L"NOPE0001", L"V00000017", L"V00000003"}) {
        TypeEntry(id);
    }
    Click();
    EXPECT_TRUE(fake_.errors.empty()) << testing::PrintToString(fake_.errors);
    EXPECT_EQ(fake_.messages, std::vector<std::string>{"2件の除籍を行いました"});
    EXPECT_EQ(fake_.beeps, 1);
    // The run must leave no component of this name behind in the form.
    EXPECT_EQ(form_->Components().FindComponent("ModuleVessaro"), nullptr);
    // The list and the button stay as they were.
    EXPECT_EQ(ListTexts(), (Texts{L"V00000003", L"NOPE0001", L"V00000017", L"V00000003"}));
    EXPECT_TRUE(IsWindowEnabled(Button()));

    const std::vector<Row> copies = ReadRows(dir_.path(), "JOSEKI.DBF");
    // The unknown ID and the repeat added no record. This is an assertion because both rows are
    // indexed next.
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0].bookId, "V00000003");
    EXPECT_EQ(copies[1].bookId, "V00000017");
    for (const Row& copy : copies) {
        EXPECT_FALSE(copy.deleted);
        EXPECT_EQ(copy.stamped, "2030-03-31");
    }
    std::map<std::string, bool> deleted;
    for (const Row& row : ReadRows(dir_.path(), "MASTER.DBF")) deleted[row.bookId] = row.deleted;
    // Moved books stay in MASTER.DBF as records marked deleted, so all 20 are still read. The map
    // is keyed by ID, so the count also shows that the IDs are distinct.
    ASSERT_EQ(deleted.size(), 20u);
    for (const auto& [id, isDeleted] : deleted) {
        EXPECT_EQ(isDeleted, id == "V00000003" || id == "V00000017") << id;
    }

    // Nothing is left to move the second time.
    Click();
    // The list still holds the four entries, but the two books are already marked deleted, so the
    // count is 0. That is still a completed run: it reports and beeps, and adds no copies.
    EXPECT_EQ(fake_.messages.back(), "0件の除籍を行いました");
    EXPECT_EQ(fake_.beeps, 2);
    EXPECT_EQ(ReadRows(dir_.path(), "JOSEKI.DBF").size(), 2u);
}

TEST_F(Form1DeaccessionTest, DisabledButtonStartsNothing) {
    // If the button were enabled, the click below would start a run and the test would prove
    // nothing.
    ASSERT_FALSE(IsWindowEnabled(Button()));
    // Comparing the whole file also catches a change in the header or in a deletion flag.
    const std::string before = testsupport::readFileBytes(dir_ / "MASTER.DBF");
    Click();
    EXPECT_TRUE(fake_.errors.empty());
    EXPECT_TRUE(fake_.messages.empty());
    EXPECT_EQ(fake_.beeps, 0);
    EXPECT_EQ(testsupport::readFileBytes(dir_ / "MASTER.DBF"), before);
}

TEST_F(Form1DeaccessionTest, FailedRunShowsTheErrorBoxOnly) {
    // Takes away the table the copies go to, so the run fails although the listed book exists.
    std::filesystem::remove(dir_ / "JOSEKI.DBF");
    const std::string before = testsupport::readFileBytes(dir_ / "MASTER.DBF");
    TypeEntry(L"V00000003");
    Click();
    ASSERT_EQ(fake_.errors.size(), 1u);
    EXPECT_NE(fake_.errors[0].find("JOSEKI"), std::string::npos) << fake_.errors[0];
    EXPECT_TRUE(fake_.messages.empty());
    EXPECT_EQ(fake_.beeps, 0);
    // No book may be marked deleted when its copy could not be written.
    EXPECT_EQ(testsupport::readFileBytes(dir_ / "MASTER.DBF"), before);
    EXPECT_EQ(form_->Components().FindComponent("ModuleVessaro"), nullptr);
    EXPECT_EQ(ListTexts(), Texts{L"V00000003"});
}

}  // namespace
