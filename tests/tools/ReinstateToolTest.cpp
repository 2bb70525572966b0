// The reinstate tool, end to end, on level-5 and level-7 registers: after the deaccession
// tool moved the listed books, a dry run prints what the run would do and writes nothing;
// the run recalls the master records (MASTER.DBF as before but for its header's date) and
// marks the copies deleted, as an independent reader sees; a second run is refused. Both
// runs are in the user's run record, read back by Python's csv module, as are runs of
// either tool that fail before they look at the register.

#include <gtest/gtest.h>

#include "CsvOracle.h"
#include "RecordsHome.h"
#include "RegisterFixture.h"
#include "ScopedEnvVar.h"
#include "ToolRun.h"

namespace {

ToolRun reinstate(const std::vector<std::string>& args) {
    return ToolRun::run(REINSTATE_EXE, args);
}

class ReinstateTool : public testing::TestWithParam<std::uint8_t> {};

}  // namespace

TEST_P(ReinstateTool, UndoesTheDeaccessionOfTheListedBooks) {
    SKIP_WITHOUT_ORACLE("python3-dbfread");
    SKIP_WITHOUT_ORACLE("python3 csv");
    const std::uint8_t version = GetParam();
    batchtest::Register reg;
    const testsupport::TempDir home;
    const testsupport::ScopedEnvVar dataHome("XDG_DATA_HOME", home.path().string());
    const auto columns = batchtest::masterColumns();
    testsupport::DbfBuilder master(version, columns);
    if (version == 0x8C) master.languageDriverName("DB932JP0");
    const std::string title = "\x8b\xe2\x89\xcd\x93\x53\x93\xb9\x82\xcc\x96\xe9";  // 銀河鉄道の夜
    master
        .record(batchtest::masterRow(
            columns, {{"MS_BOOKID", "A1"}, {"MS_SYOMEI", title}, {"MS_MEMO", "\x83\x81\x83\x82"}}))
        .record(batchtest::masterRow(columns, {{"MS_BOOKID", "B2"}}))
        // An old record of the same ID, deleted long ago: not the one to recall.
        .record(batchtest::masterRow(columns, {{"MS_BOOKID", "A1"}, {"MS_SYOMEI", "old"}}), true)
        .record(batchtest::masterRow(columns, {{"MS_BOOKID", "D4"}, {"MS_BLOB", "\x01\x02"}}));
    master.write(reg.master());
    testsupport::DbfBuilder joseki(version, batchtest::josekiColumns());
    if (version == 0x8C) joseki.languageDriverName("DB932JP0");
    joseki.write(reg.joseki());
    const std::string list = (reg.dir() / "list.txt").string();
    testsupport::writeFileBytes(list, "A1\r\nD4\r\nZZ9\r\n");
    const std::string before = testsupport::readFileBytes(reg.master());
    const ToolRun moved = ToolRun::run(DEACCESSION_EXE, {"--register", reg.dir().string(), list});
    ASSERT_EQ(moved.exitStatus, 0) << moved.err;

    const std::string deaccessioned = reg.snapshot();
    const ToolRun dry = reinstate({"--register", reg.dir().string(), "--dry-run", list});
    EXPECT_EQ(dry.exitStatus, 0) << dry.err;
    EXPECT_EQ(dry.lines(), (std::vector<std::string>{
                               "蔵書 A1: 除籍を取り消します (原簿のレコード 1、除籍表のレコード 1)",
                               "蔵書 D4: 除籍を取り消します (原簿のレコード 4、除籍表のレコード 2)",
                               "蔵書 ZZ9: 原簿にも除籍表にもありません",
                               "2件の除籍を取り消します (試行のため何も書き込んでいません)"}));
    EXPECT_EQ(reg.snapshot(), deaccessioned);

    const ToolRun run = reinstate({"--register", reg.dir().string(), list});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "2件の除籍を取り消しました\n");
    std::string after = testsupport::readFileBytes(reg.master());
    EXPECT_EQ(after.erase(1, 3), std::string(before).erase(1, 3));
    const auto copies = version == 0x8C ? batchtest::readLevel7WithPython(reg.joseki())
                                        : batchtest::readWithDbfread(reg.joseki());
    ASSERT_EQ(copies.size(), 2u);
    for (const auto& c : copies) EXPECT_TRUE(c["deleted"].get<bool>()) << c["MS_BOOKID"];

    const std::string reinstated = reg.snapshot();
    const ToolRun again = reinstate({"--register", reg.dir().string(), list});
    EXPECT_EQ(again.exitStatus, 1);
    EXPECT_EQ(again.out, "");
    EXPECT_NE(again.err.find("蔵書 A1: 原簿のレコード 1 は削除されていません"), std::string::npos)
        << again.err;
    EXPECT_EQ(reg.snapshot(), reinstated);
    // The record: the deaccession's three entries, then each reinstate's, with its kind,
    // count or error, outcome and record numbers.
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
        if (e.is_regular_file()) files.push_back(e.path());
    ASSERT_EQ(files.size(), 1u);
    const batchtest::CsvRows rows = batchtest::readCsvWithPython(files[0]);
    ASSERT_EQ(rows.size(), 1u + 3u + 3u + 3u);
    const std::vector<std::vector<std::string>> reinstates = {
        {"除籍の取り消し", "2", "", "A1", "取り消し", "1", "1"},
        {"除籍の取り消し", "2", "", "D4", "取り消し", "4", "2"},
        {"除籍の取り消し", "2", "", "ZZ9", "原簿になし", "", ""},
        {"除籍の取り消し", "", "!", "A1", "除籍されていない", "1", ""},
        {"除籍の取り消し", "", "!", "D4", "除籍されていない", "4", ""},
        {"除籍の取り消し", "", "!", "ZZ9", "原簿になし", "", ""},
    };
    for (std::size_t i = 0; i < reinstates.size(); ++i) {
        const std::vector<std::string>& row = rows[4 + i];
        const std::vector<std::string>& want = reinstates[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(row.at(2), want[0]);
        EXPECT_EQ(row.at(7), want[1]);
        // A refused run's error is its message, naming the books.
        if (want[2].empty())
            EXPECT_EQ(row.at(8), "");
        else
            EXPECT_NE(row.at(8).find("蔵書 A1: 原簿のレコード 1 は削除されていません"),
                      std::string::npos);
        EXPECT_EQ(row.at(10), want[3]);
        EXPECT_EQ(row.at(11), want[4]);
        EXPECT_EQ(row.at(12), want[5]);
        EXPECT_EQ(row.at(13), want[6]);
    }

    // The dry run tells the same, and exits 1 too, and is not recorded.
    const std::string recordBefore = testsupport::readFileBytes(files[0]);
    const ToolRun dryAgain = reinstate({"--register", reg.dir().string(), "--dry-run", list});
    EXPECT_EQ(dryAgain.exitStatus, 1);
    EXPECT_NE(dryAgain.out.find("蔵書 D4: 原簿のレコード 4 は削除されていません"),
              std::string::npos)
        << dryAgain.out;
    EXPECT_EQ(testsupport::readFileBytes(files[0]), recordBefore);
}

INSTANTIATE_TEST_SUITE_P(Levels, ReinstateTool, testing::Values(0x8B, 0x8C),
                         [](const auto& info) { return info.param == 0x8B ? "Level5" : "Level7"; });

// A run that fails is recorded with its message, by either tool alike: an alias that does
// not resolve fails the run, once recorded (the folder column empty, every entry failed);
// a list file that cannot be read is no run, and neither tool records it.
TEST(ToolRunsThatFail, AreRecordedAlikeByBothTools) {
    SKIP_WITHOUT_ORACLE("python3 csv");
    batchtest::Register reg;
    const testsupport::TempDir lists;
    const std::string list = (lists.path() / "list.txt").string();
    testsupport::writeFileBytes(list, "A1\r\nB2\r\n");
    const std::string missingList = (lists.path() / "missing.txt").string();
    const std::string noAliases = (lists.path() / "no-aliases.ini").string();
    const struct {
        const char* tool;
        const char* kind;
        bool aliasResolves;
        const std::string& listFile;
        const char* error;  // on stderr
    } kCases[] = {
        {DEACCESSION_EXE, "除籍", false, list, "別名 Tellarin"},
        {REINSTATE_EXE, "除籍の取り消し", false, list, "別名 Tellarin"},
        {DEACCESSION_EXE, "除籍", true, missingList, "missing.txt は開けません"},
        {REINSTATE_EXE, "除籍の取り消し", true, missingList, "missing.txt は開けません"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.listFile);
        const testsupport::TempDir home;
        const testsupport::ScopedEnvVar recordsHome(batchtest::kRecordsHomeVariable,
                                                    home.path().string());
        const testsupport::ScopedEnvVar aliases("VESSARO_ALIASES", noAliases);
        std::vector<std::string> args;
        if (c.aliasResolves) args = {"--register", reg.dir().string()};
        args.push_back(c.listFile);
        const ToolRun run = ToolRun::run(c.tool, args);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;

        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(home.path()))
            for (const auto& e : std::filesystem::recursive_directory_iterator(home.path()))
                if (e.is_regular_file()) files.push_back(e.path());
        if (c.aliasResolves) {
            EXPECT_TRUE(files.empty()) << "a list that cannot be read was recorded";
            continue;
        }
        ASSERT_EQ(files.size(), 1u);
        const batchtest::CsvRows rows = batchtest::readCsvWithPython(files[0]);
        ASSERT_EQ(rows.size(), 1u + 2u);  // the header, one line per entry, once
        for (std::size_t i = 1; i < rows.size(); ++i) {
            const std::vector<std::string>& row = rows[i];
            EXPECT_EQ(row.at(2), c.kind);
            EXPECT_EQ(row.at(5), "");  // no register folder known
            EXPECT_EQ(row.at(6), list);
            EXPECT_EQ(row.at(7), "");  // no count
            EXPECT_EQ(row.at(8) + "\n", run.err);
            EXPECT_EQ(row.at(9), std::to_string(i));
            EXPECT_EQ(row.at(11), "失敗");
        }
    }
}

TEST(ReinstateToolHelp, NamesItsOptions) {
    const ToolRun help = reinstate({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    for (const char* option : {"--register", "--dry-run", "LISTFILE"})
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
}
