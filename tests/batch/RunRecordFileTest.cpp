// The run record's file: read back by an independent CSV reader (Python's csv module), with
// the byte order mark only at the start, CR LF line ends, and the fields that need it
// quoted; two appends at once never mix their lines; a long record's lines appended whole or
// not at all; where the records folder is.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CsvOracle.h"
#include "DbError.h"
#include "DbfBuilder.h"
#include "LocalTime.h"
#include "OracleSkip.h"
#include "RunRecord.h"
#include "RunRecordFile.h"
#include "ScopedEnvVar.h"
#include "ScopedFileSizeLimit.h"

using batchtest::CsvRows;
using testsupport::TempDir;
using Row = std::vector<std::string>;

namespace {

const Row kHeader = {"開始",           "終了",   "処理",           "コンピューター",   "ユーザー",
                     "台帳フォルダー", "リスト", "件数",           "実行のエラー",     "番号",
                     "蔵書ID",         "結果",   "原簿のレコード", "除籍表のレコード", "エラー"};

// 2027-01-03 12:34:56 UTC and a minute later.
const RunRecord::Clock::time_point kStarted = RunRecord::Clock::from_time_t(1798979696);
const RunRecord::Clock::time_point kEnded = kStarted + std::chrono::seconds(61);

std::string localText(RunRecord::Clock::time_point when, const char* format) {
    const std::tm t = testsupport::localTime(RunRecord::Clock::to_time_t(when));
    char text[32];
    std::strftime(text, sizeof text, format, &t);
    return text;
}

RunRecord record(const std::string& kind, std::vector<RunRecord::Entry> entries) {
    RunRecord r;
    r.kind = kind;
    r.started = kStarted;
    r.ended = kEnded;
    r.computer = "書庫PC";
    r.user = "司書, 一";
    r.folder = "/srv/register";
    r.listSource = RunRecord::TypedList();
    r.count = 2;
    r.entries = std::move(entries);
    return r;
}

// A run whose fields need every kind of care: cp932 IDs, a byte that does not decode, a
// comma, quotes, and a message of two lines.
RunRecord awkwardRun() {
    RunRecord r =
        record(RunRecord::kDeaccession, {{"\x8b\xe2\x89\xcd", "移動", {12, 40}, {3, 4}, ""},
                                         {"A,\"1\"", "原簿になし", {}, {}, ""},
                                         {"B\x81", "失敗", {7}, {}, "一行目, \"引用\"\r\n二行目"},
                                         {"", "空行", {}, {}, ""}});
    r.error = "一行目, \"引用\"\r\n二行目";
    r.count.reset();
    return r;
}

// The CSV rows the runs' lines read as, the header first.
CsvRows expectedRows(const std::vector<const RunRecord*>& runs) {
    CsvRows rows = {kHeader};
    for (const RunRecord* r : runs) {
        const Row run = {localText(r->started, "%Y-%m-%d %H:%M:%S"),
                         localText(r->ended, "%Y-%m-%d %H:%M:%S"),
                         r->kind,
                         r->computer,
                         r->user,
                         "/srv/register",
                         "入力",
                         r->count ? std::to_string(*r->count) : "",
                         r->error};
        if (r->entries.empty()) {
            rows.push_back(run);
            rows.back().resize(kHeader.size());
        }
        for (std::size_t i = 0; i < r->entries.size(); ++i) {
            rows.push_back(run);
            rows.back().push_back(std::to_string(i + 1));
        }
    }
    return rows;
}

// Whether every line of text ends in CR LF and its byte order mark is at its start only.
void expectCrLfAndOneMark(const std::string& text) {
    EXPECT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u);
    EXPECT_EQ(text.find("\xEF\xBB\xBF", 1), std::string::npos);
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        EXPECT_EQ(text[at - 1], '\r') << "a line end without CR at " << at;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

}  // namespace

TEST(RunRecordFile, ReadsBackWithAnIndependentCsvReader) {
    SKIP_WITHOUT_ORACLE("python3 csv");
    TempDir dir;
    const RunRecord awkward = awkwardRun();
    const RunRecord empty = record(RunRecord::kDeaccessionPreview, {});
    const std::filesystem::path file = dir / "records/2027/vessaro-2027-01.csv";
    RunRecordFile::Append(file, awkward);  // the missing folders made
    RunRecordFile::Append(file, empty);    // no second header, no second mark

    const CsvRows rows = batchtest::readCsvWithPython(file);
    CsvRows expected = expectedRows({&awkward, &empty});
    const std::vector<Row> entries = {
        {"1", "銀河", "移動", "12 40", "3 4", ""},
        {"2", "A,\"1\"", "原簿になし", "", "", ""},
        {"3", "B\\x81", "失敗", "7", "", "一行目, \"引用\"\r\n二行目"},
        {"4", "", "空行", "", "", ""},
    };
    for (std::size_t i = 0; i < entries.size(); ++i) {
        expected[i + 1].pop_back();
        expected[i + 1].insert(expected[i + 1].end(), entries[i].begin(), entries[i].end());
    }
    EXPECT_EQ(rows, expected);
    expectCrLfAndOneMark(testsupport::readFileBytes(file));

    // A report: the same lines, in a file of their own, replaced when written again.
    const std::filesystem::path report = dir / "report.csv";
    RunRecordFile::Write(report, empty);
    RunRecordFile::Write(report, awkward);
    CsvRows awkwardOnly(expected.begin(), expected.begin() + 5);
    EXPECT_EQ(batchtest::readCsvWithPython(report), awkwardOnly);
    expectCrLfAndOneMark(testsupport::readFileBytes(report));
    EXPECT_FALSE(std::filesystem::exists(dir / "report.csv.vessaro-new"));
}

// Read line by line here, so that it runs on every system: the runs' fields need no quotes.
TEST(RunRecordFile, TwoAppendsAtOnceNeverMixTheirLines) {
    TempDir dir;
    const std::filesystem::path file = dir / "vessaro-2027-01.csv";
    constexpr std::size_t kEntries = 2000;
    constexpr std::size_t kRuns = 25;
    const auto appendRuns = [&](const std::string& kind) {
        RunRecord r =
            record(kind, std::vector<RunRecord::Entry>(kEntries, {"AB12", "移動", {1}, {2}, ""}));
        r.user = "shisho";
        for (std::size_t i = 0; i < kRuns; ++i) RunRecordFile::Append(file, r);
    };
    std::thread first(appendRuns, "一");
    std::thread second(appendRuns, "二");
    first.join();
    second.join();

    const std::string text = testsupport::readFileBytes(file);
    std::vector<Row> rows;
    for (std::size_t at = 3, end = 0; at < text.size(); at = end + 2) {
        end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        Row fields;
        std::istringstream line(text.substr(at, end - at));
        for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
        rows.push_back(fields);
    }
    ASSERT_EQ(rows.size(), 1 + 2 * kRuns * kEntries);
    EXPECT_EQ(rows[0], kHeader);
    // Each run's lines together, numbered from 1 in order.
    for (std::size_t at = 1; at < rows.size(); at += kEntries)
        for (std::size_t i = 0; i < kEntries; ++i) {
            ASSERT_EQ(rows[at + i].at(2), rows[at][2]) << "line " << at + i;
            ASSERT_EQ(rows[at + i].at(9), std::to_string(i + 1)) << "line " << at + i;
        }
}

// A record of more lines than one write takes: appended whole and in order, or, when a
// write after the first fails (past a file size limit), not at all: the file is cut back to
// what it held.
TEST(RunRecordFile, ALongRecordIsAppendedWholeOrNotAtAll) {
#ifdef _WIN32
    GTEST_SKIP() << "the file size limit is POSIX only";
#else
    TempDir dir;
    const std::filesystem::path file = dir / "vessaro-2027-01.csv";
    RunRecordFile::Append(file, awkwardRun());
    const std::string before = testsupport::readFileBytes(file);
    constexpr std::size_t kEntries = 40000;  // about 4 MB of lines
    RunRecord r = record(RunRecord::kDeaccession,
                         std::vector<RunRecord::Entry>(kEntries, {"AB12", "移動", {1}, {2}, ""}));
    r.user = "shisho";
    {
        const testsupport::ScopedFileSizeLimit limit(before.size() + 2'500'000);
        try {
            RunRecordFile::Append(file, r);
            FAIL() << "appended past the file size limit";
        } catch (const db::DbError& e) {
            EXPECT_NE(std::string(e.what()).find(file.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(testsupport::readFileBytes(file), before);

    RunRecordFile::Append(file, r);
    const std::string text = testsupport::readFileBytes(file);
    ASSERT_EQ(text.compare(0, before.size(), before), 0);
    std::size_t number = 0;
    for (std::size_t at = before.size(), end = 0; at < text.size(); at = end + 2) {
        end = text.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        Row fields;
        std::istringstream line(text.substr(at, end - at));
        for (std::string field; std::getline(line, field, ',');) fields.push_back(field);
        ASSERT_EQ(fields.at(9), std::to_string(++number)) << "line at " << at;
    }
    EXPECT_EQ(number, kEntries);
#endif
}

TEST(RunRecordFile, TheFolderAndTheMonthsFile) {
#ifdef _WIN32
    const testsupport::ScopedEnvVar appData("APPDATA", "C:\\Users\\shisho\\AppData\\Roaming");
    EXPECT_EQ(RunRecordFile::Folder(),
              std::filesystem::path("C:\\Users\\shisho\\AppData\\Roaming\\Vessaro\\records"));
#else
    const testsupport::ScopedEnvVar home("HOME", "/home/shisho");
    {
        const testsupport::ScopedEnvVar data("XDG_DATA_HOME", "/data/shisho");
        EXPECT_EQ(RunRecordFile::Folder(), std::filesystem::path("/data/shisho/vessaro/records"));
    }
    for (const std::optional<std::string>& unusable :
         {std::optional<std::string>{}, std::optional<std::string>{"relative/data"}}) {
        const testsupport::ScopedEnvVar data("XDG_DATA_HOME", unusable);
        EXPECT_EQ(RunRecordFile::Folder(),
                  std::filesystem::path("/home/shisho/.local/share/vessaro/records"));
    }
#endif
    EXPECT_EQ(
        RunRecordFile::ForMonth("records", kStarted),
        std::filesystem::path("records") / ("vessaro-" + localText(kStarted, "%Y-%m") + ".csv"));
}

TEST(RunRecordFile, AFolderThatCannotBeMadeIsNamed) {
    TempDir dir;
    testsupport::writeFileBytes(dir / "taken", "a file, not a folder");
    try {
        RunRecordFile::Append(dir / "taken" / "vessaro-2027-01.csv", awkwardRun());
        FAIL() << "appended under a file";
    } catch (const db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find("記録のフォルダー " + (dir / "taken").string()),
                  std::string::npos)
            << e.what();
    }
}
