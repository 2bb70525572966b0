// Runs the built dbfdump: on files it cannot read, and on every dBASE table of the
// sample collection and of the odd tables made at build time, compared value by value
// with what python3-dbfread reads.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "DbfBuilder.h"
#include "OracleSkip.h"
#include "PathText.h"
#include "ToolRun.h"

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

ToolRun dbfdump(const fs::path& file) { return ToolRun::run(DBFDUMP_PATH, {file.string()}); }

TEST(DbfdumpRunTest, UnreadableFileExitsOneWithAMessage) {
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir / "TEXT.DBF", "this is not a table\n");
    testsupport::writeFileBytes(dir / "SHORT.DBF", std::string("\x03\x7c\x01\x02\x05", 5));
    fs::create_directory(dir / "FOLDER.DBF");
    for (const char* name : {"MISSING.DBF", "TEXT.DBF", "SHORT.DBF", "FOLDER.DBF"}) {
        SCOPED_TRACE(name);
        ToolRun run = dbfdump(dir / name);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
    }
    ToolRun noArgument = ToolRun::run(DBFDUMP_PATH, {});
    EXPECT_NE(noArgument.exitStatus, 0);
    EXPECT_NE(noArgument.err, "");
}

TEST(DbfdumpRunTest, PrintsOneJsonObjectPerLine) {
    testsupport::TempDir dir;
    testsupport::DbfBuilder b(0x03, {{"ID", 'C', 4}});
    b.record({"A"}).record({"B"}, true).record({"C"});
    b.write(dir / "t.dbf");
    ToolRun run = dbfdump(dir / "t.dbf");
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    auto lines = run.lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(json::parse(lines[0])["records"], 3);
    EXPECT_EQ(lines[2], R"({"recno":2,"deleted":true,"values":["B"]})");
}

// A table named in Japanese, in a folder named in Japanese, given on the command line:
// read as on any other path, every line ending in "\n" alone; a missing one is named in
// the message as it was given.
TEST(DbfdumpRunTest, JapanesePathsAreReadAndLinesEndInLfAlone) {
    testsupport::TempDir dir;
    const fs::path folder = dir.path() / fs::path(u8"除籍テスト");
    fs::create_directory(folder);
    testsupport::DbfBuilder b(0x03, {{"ID", 'C', 4}});
    b.record({"A"}).record({"B"});
    b.write(folder / fs::path(u8"台帳.DBF"));

    ToolRun run = ToolRun::run(DBFDUMP_PATH, {db::pathText(folder / fs::path(u8"台帳.DBF"))});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.lines().size(), 3u) << run.out;
    EXPECT_EQ(run.out.find('\r'), std::string::npos) << run.out;

    const std::string missing = db::pathText(folder / fs::path(u8"無い.DBF"));
    ToolRun failed = ToolRun::run(DBFDUMP_PATH, {missing});
    EXPECT_EQ(failed.exitStatus, 1);
    EXPECT_NE(failed.err.find("dbfdump: " + missing + ": "), std::string::npos) << failed.err;
}

TEST(DbfdumpRunTest, FileTooShortForItsCountPrintsWholeRecordsThenFails) {
    // One C4 field: header 65 bytes, records of 5; three records and the 1A end mark.
    const std::string whole = testsupport::DbfBuilder(0x03, {{"ID", 'C', 4}})
                                  .record({"A"})
                                  .record({"B"}, true)
                                  .record({"C"})
                                  .tableBytes();
    ASSERT_EQ(whole.size(), 65u + 3 * 5 + 1);
    std::string countFive = whole;
    countFive[4] = 5;
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t printed;  // record lines
        const char* damage;   // on the error output, or nullptr for none
    };
    const Case cases[] = {
        {"last record cut short", whole.substr(0, 65 + 2 * 5 + 3), 2,
         "t.dbf は壊れています: ヘッダのレコード数 3 にファイルの大きさが足りません (レコード 2 "
         "件分)"},
        {"count past the records", countFive, 3,
         "t.dbf は壊れています: ヘッダのレコード数 5 にファイルの大きさが足りません (レコード 3 "
         "件分)"},
        {"no end mark", whole.substr(0, 65 + 3 * 5), 3, nullptr},
        {"bytes after the end mark", whole + "xyz", 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        testsupport::writeFileBytes(dir / "t.dbf", c.bytes);
        ToolRun run = dbfdump(dir / "t.dbf");
        const auto lines = run.lines();
        ASSERT_EQ(lines.size(), 1 + c.printed) << run.out;
        EXPECT_EQ(lines[1], R"({"recno":1,"deleted":false,"values":["A"]})");
        EXPECT_EQ(json::parse(lines.back())["recno"], c.printed);
        if (c.damage) {
            EXPECT_EQ(run.exitStatus, 1);
            EXPECT_NE(run.err.find(c.damage), std::string::npos) << run.err;
        } else {
            EXPECT_EQ(run.exitStatus, 0);
            EXPECT_EQ(run.err, "");
        }
        EXPECT_EQ(testsupport::readFileBytes(dir / "t.dbf"), c.bytes);
    }
}

// --- Comparison with python3-dbfread over the sample tables ---

// Version bytes of FoxPro and dBASE II tables, which the engine does not read.
const std::set<int> kNotDbase = {0x02, 0x30, 0x31, 0x32, 0xF5, 0xFB};
// Types both programs read the same way. dbfread reads I/+ little-endian, O and @ in
// its own way (its documented caveats), so those are not compared.
const std::string kCompared = "CNFLDMBG";

bool sameValue(char type, const json& ours, const json& theirs) {
    switch (type) {
        case 'C':  // dbfread gives "" for a blank text, dbfdump null
            return ours == theirs || (ours.is_null() && theirs == "");
        case 'M':
            return ours == theirs || (ours.is_null() && (theirs.is_null() || theirs == ""));
        case 'N':
        case 'F':
            if (ours.is_number() && theirs.is_number()) {
                double a = ours.get<double>(), b = theirs.get<double>();
                return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b));
            }
            return ours == theirs;
        case 'B':
        case 'G':
            return ours == theirs || (ours.is_null() && (theirs.is_null() || theirs["size"] == 0));
        default:
            return ours == theirs;
    }
}

// json's destructor may allocate (it takes nested values apart without recursion), so the
// implicit one here is taken for one that may throw; a test's dump never runs out of memory.
struct Dump {  // NOLINT(bugprone-exception-escape)
    json header;
    std::vector<json> records;
};

Dump parseLines(const ToolRun& run) {
    Dump dump;
    auto lines = run.lines();
    if (lines.empty()) return dump;
    dump.header = json::parse(lines[0]);
    for (std::size_t i = 1; i < lines.size(); ++i) dump.records.push_back(json::parse(lines[i]));
    return dump;
}

int versionByte(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    char byte = 0;
    if (!in.get(byte)) return -1;
    return static_cast<unsigned char>(byte);
}

// Compares one table; returns how many values were compared.
std::size_t compareTable(const fs::path& file) {
    ToolRun ours = dbfdump(file);
    if (ours.exitStatus != 0 && ours.out.empty()) {
        // The engine refused the whole table (damaged, unsupported): it must say so
        // cleanly. The oracle is asked only to record whether it could read it.
        EXPECT_EQ(ours.exitStatus, 1) << ours.err;
        EXPECT_NE(ours.err, "");
        return 0;
    }
    EXPECT_TRUE(ours.exitStatus == 0 || ours.exitStatus == 1) << ours.exitStatus;
    Dump mine = parseLines(ours);
    const std::string codepage = mine.header["codepage"];
    ToolRun oracle = ToolRun::run(ORACLE_PYTHON, {DBFREAD_ORACLE, file.string(), codepage});
    if (oracle.exitStatus != 0) {
        // dbfread reads no level-7 header (48-byte field descriptors) and needs the
        // header's 0x0D terminator; there is nothing to compare with.
        std::cout << "[ NOTE ] dbfread cannot read " << file.string() << "\n";
        return 0;
    }
    Dump theirs = parseLines(oracle);
    const json& fields = mine.header["fields"];
    EXPECT_EQ(fields.size(), theirs.header["fields"].size());
    EXPECT_EQ(mine.header["records"], theirs.header["records"]);
    EXPECT_EQ(mine.records.size(), theirs.records.size());
    if (mine.records.size() < mine.header["records"].get<std::size_t>()) {
        // A file too short for its count: the records that are there, then the damage.
        EXPECT_EQ(ours.exitStatus, 1);
        EXPECT_NE(ours.err.find("ファイルの大きさが足りません"), std::string::npos) << ours.err;
    }
    const bool memoMissing = theirs.header["memo_missing"];

    std::size_t compared = 0;
    const std::size_t n = std::min(mine.records.size(), theirs.records.size());
    for (std::size_t r = 0; r < n; ++r) {
        const json& a = mine.records[r];
        const json& b = theirs.records[r];
        EXPECT_EQ(a["recno"], b["recno"]);
        if (a["deleted"].is_object()) {
            // A delete flag neither blank nor '*': reported as damage, which the oracle
            // (for which only '*' is deleted) does not look for.
            EXPECT_TRUE(a["deleted"].contains("error")) << a["deleted"];
            EXPECT_EQ(b["deleted"], false) << "record " << a["recno"];
            EXPECT_EQ(ours.exitStatus, 1);
        } else {
            EXPECT_EQ(a["deleted"], b["deleted"]) << "record " << a["recno"];
        }
        for (std::size_t f = 0; f < fields.size() && f < b["values"].size(); ++f) {
            const char type = fields[f][1].get<std::string>()[0];
            if (kCompared.find(type) == std::string::npos) continue;
            const json& x = a["values"][f];
            const json& y = b["values"][f];
            if (y.is_object() && y.contains("divergent")) continue;
            const bool oursFailed = x.is_object() && x.contains("error");
            const bool theirsFailed = y.is_object() && y.contains("error");
            if (memoMissing && (type == 'M' || type == 'B' || type == 'G')) {
                // No memo file: dbfdump reports each pointer as an error, dbfread
                // (told to ignore it) gives null.
                EXPECT_TRUE(oursFailed || x.is_null()) << x;
                continue;
            }
            if (oursFailed || theirsFailed) {
                // A value one reader refuses must be refused by the other too.
                EXPECT_EQ(oursFailed, theirsFailed)
                    << "record " << a["recno"] << " field " << fields[f][0] << ": ours " << x
                    << ", dbfread " << y;
                continue;
            }
            EXPECT_TRUE(sameValue(type, x, y))
                << "record " << a["recno"] << " field " << fields[f][0] << ": ours " << x
                << ", dbfread " << y;
            ++compared;
        }
    }
    return compared;
}

TEST(DbfdumpRunTest, AgreesWithDbfreadOnEverySampleTable) {
    SKIP_WITHOUT_ORACLE("python3-dbfread");
    auto samples = testsupport::samplesDir();
    if (!samples) GTEST_SKIP() << "sample tables not found (VESSARO_SAMPLES_DIR)";
    if (!fs::exists(ORACLE_PYTHON)) GTEST_SKIP() << ORACLE_PYTHON << " not found";
    std::size_t tables = 0, values = 0;
    for (const auto& entry : fs::recursive_directory_iterator(*samples)) {
        if (!entry.is_regular_file()) continue;
        std::string ext = entry.path().extension().string();
        for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (ext != ".dbf") continue;
        int version = versionByte(entry.path());
        if (version < 0 || kNotDbase.count(version) != 0) continue;
        SCOPED_TRACE(entry.path().string());
        values += compareTable(entry.path());
        ++tables;
    }
    std::cout << "[ NOTE ] compared " << values << " values of " << tables << " tables\n";
    // Guards against a comparison that silently compared nothing.
    EXPECT_GT(values, 0u) << tables << " tables";
}

// The damaged and unusual tables written at build time (tests/data): dbfdump prints what
// can be read, reports the rest naming the table and exits 1, and agrees with dbfread
// where both read, except on the memo damage that dbfread does not look for.
TEST(DbfdumpRunTest, AgreesWithDbfreadOnEveryOddTable) {
    SKIP_WITHOUT_ORACLE("python3-dbfread");
    if (!fs::exists(ORACLE_PYTHON)) GTEST_SKIP() << ORACLE_PYTHON << " not found";
    const fs::path folder = ODD_TABLES_DIR;
    ASSERT_TRUE(fs::is_directory(folder)) << folder << ": build the odd_tables target";
    const std::map<std::string, const char*> dbfreadReadsOtherwise = {
        {"DB3_WITH_DB4_MEMO.DBF", "reads a dBASE III table's memo file in dBASE III style"},
        {"MEMO_BLOCK_UNSIGNED.DBF", "does not check a dBASE IV memo block's signature"},
        {"MEMO_LENGTH_PAST_END.DBF", "reads a dBASE IV memo to the end of the file"},
    };
    std::size_t tables = 0, values = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".DBF") continue;
        SCOPED_TRACE(name);
        ++tables;
        const auto otherwise = dbfreadReadsOtherwise.find(name);
        if (otherwise == dbfreadReadsOtherwise.end()) {
            values += compareTable(entry.path());
            continue;
        }
        SCOPED_TRACE(std::string("not compared: dbfread ") + otherwise->second);
        const ToolRun run = dbfdump(entry.path());
        EXPECT_TRUE(run.exitStatus == 0 || run.exitStatus == 1) << run.exitStatus;
        if (run.exitStatus != 0) {
            EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
        }
        EXPECT_FALSE(run.out.empty());
    }
    EXPECT_GT(tables, 0u);
    EXPECT_GT(values, 0u) << tables << " tables";
}

}  // namespace
