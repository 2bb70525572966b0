// 除籍する and the run record: every run of the window, a failed one too, is appended to the
// user's record with each entry's outcome and where the list came from; a record that
// cannot be written is told after the run's own result, which stays as it is.

#include <filesystem>
#include <string>

#include "CsvOracle.h"
#include "DbfBuilder.h"
#include "FormFixture.h"
#include "OracleSkip.h"
#include "RecordsHome.h"
#include "RegisterFixture.h"

namespace windowtest {
namespace {

class RunRecordCommandTest : public FormFixture {
  protected:
    void SetUp() override {
        register_.writeMaster(
            {{{"MS_BOOKID", "A1"}}, {{"MS_BOOKID", "B2"}}, {{"MS_BOOKID", "C3"}}});
        register_.writeJoseki();
    }

    // The record's rows (header left out) of the runs so far, as an independent reader
    // reads them.
    batchtest::CsvRows Rows() const {
        std::filesystem::path file;
        for (const auto& e : std::filesystem::recursive_directory_iterator(recordsHome_.path()))
            if (e.path().extension() == ".csv") file = e.path();
        batchtest::CsvRows rows = batchtest::readCsvWithPython(file);
        rows.erase(rows.begin());
        return rows;
    }
    // Column column of each row from row first on.
    static Lines Column(const batchtest::CsvRows& rows, std::size_t column, std::size_t first = 0) {
        Lines values;
        for (std::size_t i = first; i < rows.size(); ++i) values.push_back(rows[i].at(column));
        return values;
    }

    batchtest::Register register_;
};

constexpr std::size_t kListColumn = 6;
constexpr std::size_t kCountColumn = 7;
constexpr std::size_t kRunErrorColumn = 8;
constexpr std::size_t kIdColumn = 10;
constexpr std::size_t kOutcomeColumn = 11;

TEST_F(RunRecordCommandTest, EveryEntryOfEveryRunWithWhereItsListCameFrom) {
    SKIP_WITHOUT_ORACLE("python3 csv");
    for (const char* id : {"A1", "ZZ9", "A1"}) Type(id);
    logic_.btnJosekiClick();
    batchtest::CsvRows rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(Column(rows, kIdColumn), (Lines{"A1", "ZZ9", "A1"}));
    EXPECT_EQ(Column(rows, kOutcomeColumn), (Lines{"移動", "原簿になし", "重複"}));
    EXPECT_EQ(Column(rows, kListColumn), (Lines{"入力", "入力", "入力"}));
    EXPECT_EQ(Column(rows, kCountColumn), (Lines{"1", "1", "1"}));

    // A list read from a file, then the same list changed in the window.
    testsupport::writeFileBytes(dir_ / "list.txt", "B2\r\nA1\r\n");
    Open(dir_ / "list.txt");
    logic_.btnJosekiClick();
    Type("C3");
    logic_.btnJosekiClick();
    const std::string file = Utf8(dir_ / "list.txt");
    rows = Rows();
    ASSERT_EQ(rows.size(), 3u + 2u + 3u);
    EXPECT_EQ(Column(rows, kListColumn, 3), (Lines{file, file, file + " (変更あり)",
                                                   file + " (変更あり)", file + " (変更あり)"}));
    EXPECT_EQ(Column(rows, kOutcomeColumn, 3),
              (Lines{"移動", "除籍済み", "除籍済み", "除籍済み", "移動"}));

    // Emptied, the list is typed again; a failed run is recorded with its message.
    logic_.N5Click();
    Forget();
    logic_.btnJosekiClick();
    EXPECT_EQ(services_.shown, Lines{"error: 全ての蔵書を対象にはできません"});
    rows = Rows();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[8].at(kListColumn), "入力");
    EXPECT_EQ(rows[8].at(kCountColumn), "");
    EXPECT_EQ(rows[8].at(kRunErrorColumn), "全ての蔵書を対象にはできません");
}

TEST_F(RunRecordCommandTest, ARecordThatCannotBeWrittenIsToldAfterTheResult) {
    testsupport::writeFileBytes(recordsHome_ / batchtest::kRecordsHomeFolder,
                                "a file where the records folder goes");
    Type("A1");
    Forget();
    logic_.btnJosekiClick();
    ASSERT_EQ(services_.shown.size(), 3u);
    EXPECT_EQ(services_.shown[0], "beep");
    EXPECT_EQ(services_.shown[1], "message: 1件の除籍を行いました");
    EXPECT_EQ(
        services_.shown[2].rfind("error: 除籍の記録を書き込めませんでした: 記録のフォルダー ", 0),
        0u)
        << services_.shown[2];

    // After a failed run: its own error first.
    logic_.N5Click();
    Forget();
    logic_.btnJosekiClick();
    ASSERT_EQ(services_.shown.size(), 2u);
    EXPECT_EQ(services_.shown[0], "error: 全ての蔵書を対象にはできません");
    EXPECT_EQ(services_.shown[1].rfind("error: 除籍の記録を書き込めませんでした", 0), 0u);
}

}  // namespace
}  // namespace windowtest
