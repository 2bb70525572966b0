// The deaccession tool, end to end, on level-5 and level-7 registers with memos,
// binary values and cp932 text: exactly the listed records move, the master's other
// bytes stay as they were, and an independent reader sees the copies with the date. Its
// run record, its report, and its dry run, which writes nothing and says when a pending
// reinstate, which the run completes first, may change its outcomes.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <optional>

#include "CsvOracle.h"
#include "DbfTable.h"
#include "LocalTime.h"
#include "RecordsHome.h"
#include "RegisterFixture.h"
#include "ReinstateJournal.h"
#include "ScopedEnvVar.h"
#include "ToolRun.h"
#include "Utf16Bytes.h"

using batchtest::Cell;

namespace {

ToolRun runTool(const std::vector<std::string>& args) {
    return ToolRun::run(DEACCESSION_EXE, args);
}

// The run records of the tools' runs go to a folder of the test program, never to the user's
// own, for every test (one that looks at them names a folder of its own).
class RecordsHomeEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        home_.emplace();
        variable_.emplace(batchtest::kRecordsHomeVariable, home_->path().string());
    }
    void TearDown() override {
        variable_.reset();
        home_.reset();
    }

  private:
    std::optional<testsupport::TempDir> home_;
    std::optional<testsupport::ScopedEnvVar> variable_;
};
testing::Environment* const kRecordsHome =
    testing::AddGlobalTestEnvironment(new RecordsHomeEnvironment);

std::string today() {
    const std::tm t = testsupport::localTime(std::time(nullptr));
    char text[11];
    std::strftime(text, sizeof text, "%Y-%m-%d", &t);
    return text;
}

std::uint16_t le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

class DeaccessionTool : public testing::TestWithParam<std::uint8_t> {};

}  // namespace

TEST_P(DeaccessionTool, MovesExactlyTheListedRecords) {
    SKIP_WITHOUT_ORACLE("python3-dbfread");
    const std::uint8_t version = GetParam();
    batchtest::Register reg;
    const std::string title = "\x8b\xe2\x89\xcd\x93\x53\x93\xb9\x82\xcc\x96\xe9";  // 銀河鉄道の夜
    const std::string blob("\x00\x01\xff\x1a\x1a GIF87a", 12);
    const auto columns = batchtest::masterColumns();
    testsupport::DbfBuilder master(version, columns);
    if (version == 0x8C) master.languageDriverName("DB932JP0");
    master
        .record(batchtest::masterRow(columns, {{"MS_BOOKID", "A1"},
                                               {"MS_SYOMEI", title},
                                               {"MS_MEMO", "\x83\x81\x83\x82"},
                                               {"MS_BLOB", blob}}))
        .record(batchtest::masterRow(columns, {{"MS_BOOKID", "B2"}}))
        .record(batchtest::masterRow(columns, {{"MS_BOOKID", "A1"}, {"MS_SYOMEI", "old"}}), true)
        .record(batchtest::masterRow(columns, {{"MS_BOOKID", "C3"}, {"MS_MEMO", "keep"}}))
        .record(batchtest::masterRow(columns, {{"MS_BOOKID", "D4"}, {"MS_BLOB", blob}}));
    master.write(reg.master());
    testsupport::DbfBuilder josekiTable(version, batchtest::josekiColumns());
    if (version == 0x8C) josekiTable.languageDriverName("DB932JP0");
    josekiTable.write(reg.joseki());
    testsupport::writeFileBytes(reg.dir() / "list.txt", "A1\r\nD4\r\nZZ9\r\n\r\nA1\r\n");

    const std::string before = testsupport::readFileBytes(reg.master());
    const std::string memoBefore = testsupport::readFileBytes(reg.dir() / "MASTER.DBT");
    const std::string dayBefore = today();
    const ToolRun run =
        runTool({"--register", reg.dir().string(), (reg.dir() / "list.txt").string()});
    const std::string dayAfter = today();
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "2\n");

    // Only the delete flags of records 1 and 5 changed in the master; its memo file not at all.
    const std::string after = testsupport::readFileBytes(reg.master());
    ASSERT_EQ(after.size(), before.size());
    const std::size_t headerLength = le16(before, 8), recordLength = le16(before, 10);
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < before.size(); ++i)
        if (before[i] != after[i]) changed.push_back(i);
    EXPECT_EQ(changed, (std::vector<std::size_t>{headerLength, headerLength + 4 * recordLength}));
    for (std::size_t at : changed) EXPECT_EQ(after[at], '*');
    EXPECT_EQ(testsupport::readFileBytes(reg.dir() / "MASTER.DBT"), memoBefore);

    const auto copies = version == 0x8C ? batchtest::readLevel7WithPython(reg.joseki())
                                        : batchtest::readWithDbfread(reg.joseki());
    ASSERT_EQ(copies.size(), 2u);
    EXPECT_EQ(copies[0]["MS_BOOKID"], "A1");
    EXPECT_EQ(copies[0]["MS_SYOMEI"], "銀河鉄道の夜");
    EXPECT_EQ(copies[1]["MS_BOOKID"], "D4");
    for (const auto& c : copies) {
        EXPECT_FALSE(c["deleted"].get<bool>());
        const auto stamped = c["MS_JSKDATE"].get<std::string>();
        EXPECT_TRUE(stamped == dayBefore || stamped == dayAfter) << stamped;
    }
    if (version == 0x8C) {
        EXPECT_EQ(copies[0]["MS_MEMO"], "メモ");
        EXPECT_EQ(copies[0]["MS_BLOB"]["hex"], "0001ff1a1a20474946383761");
        EXPECT_EQ(copies[1]["MS_BLOB"]["hex"], copies[0]["MS_BLOB"]["hex"]);
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, DeaccessionTool, testing::Values(0x8B, 0x8C),
                         [](const auto& info) { return info.param == 0x8B ? "Level5" : "Level7"; });

TEST(DeaccessionToolErrors, ReportTheMessageAndExitOne) {
    batchtest::Register reg;
    testsupport::writeFileBytes(reg.dir() / "list.txt", "A1\r\n");
    const ToolRun noMaster =
        runTool({"--register", reg.dir().string(), (reg.dir() / "list.txt").string()});
    EXPECT_EQ(noMaster.exitStatus, 1);
    EXPECT_NE(noMaster.err.find("MASTER.DBF"), std::string::npos) << noMaster.err;

    testsupport::writeFileBytes(reg.dir() / "empty.txt", "");
    const ToolRun empty =
        runTool({"--register", reg.dir().string(), (reg.dir() / "empty.txt").string()});
    EXPECT_EQ(empty.exitStatus, 1);
    EXPECT_NE(empty.err.find("全ての蔵書を対象にはできません"), std::string::npos) << empty.err;

    const ToolRun noList = runTool({(reg.dir() / "missing.txt").string()});
    EXPECT_EQ(noList.exitStatus, 1);
    EXPECT_NE(noList.err.find("missing.txt は開けません: ファイルまたはフォルダが見つかりません"),
              std::string::npos)
        << noList.err;

    // A folder given as the list is a read error, not an empty list.
    std::filesystem::create_directory(reg.dir() / "lists");
    const ToolRun folder =
        runTool({"--register", reg.dir().string(), (reg.dir() / "lists").string()});
    EXPECT_EQ(folder.exitStatus, 1);
    EXPECT_NE(folder.err.find("lists は開けません"), std::string::npos) << folder.err;
    EXPECT_EQ(folder.err.find("全ての蔵書"), std::string::npos) << folder.err;
    for (const ToolRun* failed : {&noMaster, &empty, &noList, &folder}) EXPECT_EQ(failed->out, "");
}

namespace {

// Every file of a folder tree, by path, with its bytes.
std::map<std::string, std::string> treeFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().string()] = testsupport::readFileBytes(e.path());
    return files;
}

// A register with a run behind it (A1 moved: VESSARO.JNL written), a deleted record and a
// list of every simple kind; the run record kept in a folder of the test.
class DeaccessionToolRecord : public testing::Test {
  protected:
    void SetUp() override {
        const auto columns = batchtest::masterColumns();
        testsupport::DbfBuilder master(0x8B, columns);
        master.record(batchtest::masterRow(columns, {{"MS_BOOKID", "A1"}}))
            .record(batchtest::masterRow(columns, {{"MS_BOOKID", "B2"}}))
            .record(batchtest::masterRow(columns, {{"MS_BOOKID", "C3"}}), true);
        master.write(reg_.master());
        testsupport::DbfBuilder(0x8B, batchtest::josekiColumns()).write(reg_.joseki());
        testsupport::writeFileBytes(lists_ / "first.txt", "A1\r\n");
        testsupport::writeFileBytes(lists_ / "list.txt", "A1\r\nB2\r\nZ9\r\n\r\nC3\r\n");
        const ToolRun first = runTool({"--register", reg_.dir().string(), list("first.txt")});
        ASSERT_EQ(first.exitStatus, 0) << first.err;
    }
    std::string list(const char* name) const { return (lists_ / name).string(); }

    batchtest::Register reg_;
    testsupport::TempDir lists_;
    testsupport::TempDir home_;
    testsupport::ScopedEnvVar recordsHome_{batchtest::kRecordsHomeVariable, home_.path().string()};
};

// The outcome column of a record's entry rows (header left out).
std::vector<std::string> outcomes(const batchtest::CsvRows& rows) {
    std::vector<std::string> kinds;
    for (std::size_t i = 1; i < rows.size(); ++i) kinds.push_back(rows[i].at(11));
    return kinds;
}

}  // namespace

TEST_F(DeaccessionToolRecord, TheDryRunWritesNothingAndForetellsTheRun) {
    SKIP_WITHOUT_ORACLE("python3 csv");
    const auto registerBefore = treeFiles(reg_.dir());
    const auto recordBefore = treeFiles(home_.path());
    ASSERT_EQ(recordBefore.size(), 1u);
    ASSERT_TRUE(registerBefore.count((reg_.dir() / "VESSARO.JNL").string()));

    const ToolRun dry = runTool({"--register", reg_.dir().string(), "--dry-run", list("list.txt")});
    ASSERT_EQ(dry.exitStatus, 0) << dry.err;
    EXPECT_EQ(dry.out,
              "1\tA1\t除籍済み\t1\t1\n"
              "2\tB2\t移動\t2\t\n"
              "3\tZ9\t原簿になし\t\t\n"
              "4\t\t空行\t\t\n"
              "5\tC3\t原簿になし\t\t\n"
              "1\n");
    EXPECT_EQ(dry.err, "");
    EXPECT_EQ(treeFiles(reg_.dir()), registerBefore) << "the dry run wrote in the register";
    EXPECT_EQ(treeFiles(home_.path()), recordBefore) << "the dry run was recorded";

    // The run does what the dry run said, and its report holds the record's lines.
    const ToolRun run = runTool({"--register", reg_.dir().string(), "--report",
                                 (lists_ / "report.csv").string(), list("list.txt")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "1\n");
    const batchtest::CsvRows report = batchtest::readCsvWithPython(lists_ / "report.csv");
    const std::vector<std::string> foretold = {"除籍済み", "移動", "原簿になし", "空行",
                                               "原簿になし"};
    EXPECT_EQ(outcomes(report), foretold);
    EXPECT_EQ(report[2].at(12), "2");  // B2 from master record 2
    EXPECT_EQ(report[2].at(13), "2");  // to JOSEKI.DBF record 2
    const batchtest::CsvRows record =
        batchtest::readCsvWithPython(treeFiles(home_.path()).begin()->first);
    ASSERT_EQ(record.size(), 1u + 1u + 5u);  // the header, the first run, this one
    EXPECT_EQ(batchtest::CsvRows(record.begin() + 2, record.end()),
              batchtest::CsvRows(report.begin() + 1, report.end()));
    EXPECT_EQ(record[1].at(6), list("first.txt"));
}

// A reinstate of A1 interrupted right after it wrote its journal: the run completes it
// before it selects, so the dry run, which only reads the journal, says so before its
// outcomes (of the tables as they are), and the run then moves A1 as well.
TEST_F(DeaccessionToolRecord, TheDryRunSaysThatAPendingReinstateMayChangeTheOutcomes) {
    {
        using db::DbfTable;
        const auto master = DbfTable::open(reg_.dir(), "MASTER.DBF", DbfTable::Access::ReadOnly);
        const auto joseki = DbfTable::open(reg_.dir(), "JOSEKI.DBF", DbfTable::Access::ReadOnly);
        ReinstateJournal(reg_.dir(), master->info().recordLength, joseki->info().recordLength)
            .write({{1, 1, DbfTable::contentHash(master->readRecord(1)),
                     DbfTable::contentHash(joseki->readRecord(1)), "A1"}});
    }
    const std::string foretold =
        "1\tA1\t除籍済み\t1\t1\n"
        "2\tB2\t移動\t2\t\n"
        "3\tZ9\t原簿になし\t\t\n"
        "4\t\t空行\t\t\n"
        "5\tC3\t原簿になし\t\t\n"
        "1\n";
    const auto registerBefore = treeFiles(reg_.dir());
    const ToolRun dry = runTool({"--register", reg_.dir().string(), "--dry-run", list("list.txt")});
    ASSERT_EQ(dry.exitStatus, 0) << dry.err;
    EXPECT_EQ(dry.out,
              "実行すると、先に中断した 1 件の除籍の取り消しを完了するため、次の結果と異なることが"
              "あります\n" +
                  foretold);
    EXPECT_EQ(treeFiles(reg_.dir()), registerBefore) << "the dry run wrote in the register";

    const ToolRun run = runTool({"--register", reg_.dir().string(), list("list.txt")});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.out, "2\n");
    // With nothing pending, nothing more is said.
    const ToolRun after =
        runTool({"--register", reg_.dir().string(), "--dry-run", list("first.txt")});
    EXPECT_EQ(after.out, "1\tA1\t除籍済み\t1\t2\n0\n");  // the copy the run made
}

TEST_F(DeaccessionToolRecord, ARecordThatCannotBeWrittenIsSaidOnceAndTheRunStands) {
    const testsupport::ScopedEnvVar blocked(batchtest::kRecordsHomeVariable,
                                            (lists_ / "list.txt").string());
    const ToolRun run = runTool({"--register", reg_.dir().string(), list("list.txt")});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "1\n");
    EXPECT_EQ(run.err.rfind("除籍の記録を書き込めませんでした: 記録のフォルダー ", 0), 0u)
        << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;

    // A report that cannot be made is refused before the run.
    const std::string before = reg_.snapshot();
    const ToolRun refused = runTool({"--register", reg_.dir().string(), "--report",
                                     (lists_ / "missing" / "r.csv").string(), list("list.txt")});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("r.csv は作成できません: フォルダがありません"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(reg_.snapshot(), before);
}

// A list file saved by Excel or Notepad with a byte-order mark is read as the window reads
// it: the mark is no part of the first ID, and UTF-16 text is converted, not cut at its
// first zero byte.
TEST_F(DeaccessionToolRecord, ListFilesWithAByteOrderMarkAreReadAsTheirText) {
    const struct {
        const char* name;
        std::string bytes;
    } kForms[] = {
        {"utf8-bom.txt",
         "\xEF\xBB\xBF"
         "B2\r\nZ9\r\n"},
        {"utf16le.txt", testsupport::utf16Bytes(u"B2\r\nZ9\r\n", true)},
        {"utf16be.txt", testsupport::utf16Bytes(u"B2\r\nZ9", false)},
    };
    for (const auto& form : kForms) {
        SCOPED_TRACE(form.name);
        testsupport::writeFileBytes(lists_ / form.name, form.bytes);
        const ToolRun dry =
            runTool({"--register", reg_.dir().string(), "--dry-run", list(form.name)});
        ASSERT_EQ(dry.exitStatus, 0) << dry.err;
        EXPECT_EQ(dry.out,
                  "1\tB2\t移動\t2\t\n"
                  "2\tZ9\t原簿になし\t\t\n"
                  "1\n");
    }
    // A character cp932 cannot hold refuses the list, naming its line.
    testsupport::writeFileBytes(lists_ / "accent.txt",
                                "\xEF\xBB\xBF"
                                "B2\r\nZ\xC3\xA9\r\n");
    const ToolRun refused =
        runTool({"--register", reg_.dir().string(), "--dry-run", list("accent.txt")});
    EXPECT_EQ(refused.exitStatus, 1);
    EXPECT_NE(refused.err.find("accent.txt の 2 行目"), std::string::npos) << refused.err;
    EXPECT_EQ(refused.out, "");
}
