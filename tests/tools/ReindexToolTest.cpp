// The reindex tool, end to end: the indexes other programs wrote (the samples) and those
// the engine wrote come out, as Perl's XBase reads them, holding exactly the keys the
// table's records give, tag by tag, with their definitions and block size kept; a tag
// beyond the engine is refused with every file as it was; an index left ahead of its
// table is mended and takes the next append.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "DbfBuilder.h"
#include "DbfTable.h"
#include "ExpectError.h"
#include "IndexFixture.h"
#include "MdxIndex.h"
#include "OracleSkip.h"
#include "PerlMdx.h"
#include "PowerFailureTrial.h"
#include "ScopedEnvVar.h"
#include "ToolRun.h"

namespace {

ToolRun reindex(const std::vector<std::string>& args) { return ToolRun::run(REINDEX_EXE, args); }

// "" when Perl's XBase lists every tag of the index beside table with exactly the entries
// the table's records give it (keys computed by TagKey, in the tag's order), else the
// first tag where they part.
std::string perlAgainstRecords(const std::filesystem::path& table,
                               const std::filesystem::path& mdx) {
    std::map<std::string, std::string> perl = testsupport::perlMdxByTag(mdx);
    const std::vector<db::MdxTag> tags = db::MdxIndex::open(mdx).tags();
    if (perl.size() != tags.size()) return "Perl lists " + std::to_string(perl.size()) + " tags";
    for (const db::MdxTag& tag : tags) {
        std::string expected;
        for (const auto& e : testsupport::expectedEntries(table, tag))
            expected += std::to_string(e.record) + "\t" + testsupport::hexBytes(e.key) + "\n";
        if (perl[tag.name] != expected) return "tag " + tag.name + " differs";
    }
    return "";
}

// What a tag's definition is, as one line.
std::string definitionOf(const db::MdxTag& tag) {
    return tag.name + "|" + tag.keyExpression + "|" + tag.forExpression + "|" + tag.keyType + "|" +
           std::to_string(tag.keyLength) + "|" + std::to_string(tag.unique) + "|" +
           std::to_string(tag.descending);
}

std::string definitionsOf(const std::filesystem::path& mdx) {
    db::MdxIndex index = db::MdxIndex::open(mdx);
    std::string all = "block " + std::to_string(index.blockSize()) + "\n";
    for (const db::MdxTag& tag : index.tags()) all += definitionOf(tag) + "\n";
    return all;
}

std::string problemsOf(const std::filesystem::path& mdx) {
    std::string all;
    for (const std::string& p : db::MdxIndex::open(mdx).check()) all += p + "\n";
    return all;
}

std::string filesOf(const std::filesystem::path& dir) {
    std::string all;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        all += entry.path().filename().string() + "\n" + testsupport::readFileBytes(entry.path());
    return all;
}

}  // namespace

TEST(ReindexTool, RebuildsTheSampleIndexesOtherProgramsWrote) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    const auto root = testsupport::samplesDir();
    if (!root) GTEST_SKIP() << "the sample tables folder is absent";
    const struct {
        const char* folder;
        const char* table;
        std::vector<const char*> others;  // the index first, then a memo file
        const char* said;
    } cases[] = {
        {"jdbfdriver/index",
         "TEST.DBF",
         {"TEST.MDX"},
         "表 TEST.DBF の索引 TEST.MDX を作り直しました (レコード 3 件)"},
        {"tDBF", "TDBF_DEMO.DBF", {"tdbf_demo.mdx", "TDBF_DEMO.dbt"}, "の索引 tdbf_demo.mdx を"},
        {"tDBF", "disco.DBF", {"disco.mdx"}, "の索引 disco.mdx を"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        testsupport::TempDir dir;
        for (const char* name : c.others)
            std::filesystem::copy_file(*root / c.folder / name, dir / name);
        std::filesystem::copy_file(*root / c.folder / c.table, dir / c.table);
        const std::string definitions = definitionsOf(dir / c.others[0]);

        const ToolRun run = reindex({"--register", dir.path().string(), c.table});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_NE(run.out.find(c.said), std::string::npos) << run.out;
        EXPECT_EQ(definitionsOf(dir / c.others[0]), definitions);
        EXPECT_EQ(problemsOf(dir / c.others[0]), "");
        EXPECT_EQ(perlAgainstRecords(dir / c.table, dir / c.others[0]), "");
    }
}

// The indexes makeregister writes, and JOSEKI.MDX once the deaccession tool has given it
// keys, rebuilt: the same entries Perl reads, from the records.
TEST(ReindexTool, RebuildsTheIndexesTheEngineWrote) {
    SKIP_WITHOUT_ORACLE("Perl's XBase");
    testsupport::TempDir dir;
    const std::filesystem::path reg = dir / "reg";
    ASSERT_EQ(
        ToolRun::run(MAKEREGISTER_EXE, {"--records", "3000", "--index", reg.string()}).exitStatus,
        0);
    ASSERT_EQ(
        ToolRun::run(DEACCESSION_EXE, {"--register", reg.string(), (reg / "list.txt").string()})
            .exitStatus,
        0);
    for (const char* table : {"MASTER", "JOSEKI"}) {
        SCOPED_TRACE(table);
        const std::filesystem::path mdx = reg / (std::string(table) + ".MDX");
        const std::string definitions = definitionsOf(mdx);
        const std::string before = perlAgainstRecords(reg / (std::string(table) + ".DBF"), mdx);
        ASSERT_EQ(before, "") << "the index was not right before";
        // The index emptied of its keys: rebuilt from the records alone.
        db::MdxIndex old = db::MdxIndex::open(mdx);
        std::vector<db::MdxTagDef> defs;
        for (const db::MdxTag& t : old.tags())
            defs.push_back({t.name, t.keyExpression, t.forExpression, t.keyType, t.keyLength,
                            t.unique, t.descending});
        db::MdxIndex::create(mdx, table, 0x13, defs);

        const ToolRun run = reindex({"--register", reg.string(), std::string(table) + ".dbf"});
        ASSERT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(definitionsOf(mdx), definitions);
        EXPECT_EQ(problemsOf(mdx), "");
        EXPECT_EQ(perlAgainstRecords(reg / (std::string(table) + ".DBF"), mdx), "");
    }
}

TEST(ReindexTool, ATagBeyondTheEngineIsRefusedWithEveryFileAsItWas) {
    testsupport::TempDir dir;
    const auto table = testsupport::DbfBuilder(0x03, {{"ID", 'C', 6}, {"TITLE", 'C', 10}})
                           .record({"A1", "one"})
                           .write(dir / "T.DBF");
    testsupport::writeProductionIndex(table, {{"ID", "ID", "", 'C', 6, false, false}});
    db::MdxIndex::create(dir / "T.MDX", "T", 0,
                         {{"ID", "ID", "", 'C', 6, false, false},
                          {"SOUND", "SOUNDEX(TITLE)", "", 'C', 4, false, false}});
    const std::string before = filesOf(dir.path());
    const ToolRun run = reindex({"--register", dir.path().string(), "T.DBF"});
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("索引 T.MDX のタグ SOUND の式 \"SOUNDEX(TITLE)\" は扱えません"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(filesOf(dir.path()) == before) << "a file changed, or one was left";
}

// The index of an append interrupted after its pages were written, before its count,
// with its undo log removed by hand: every append is refused naming the index, until
// reindex rebuilds it; then the next append goes in.
TEST(ReindexTool, AnIndexAheadOfItsTableIsMendedAndThenAppendedTo) {
    const std::vector<testsupport::FieldDescriptor> columns = {{"ID", 'C', 6}, {"N", 'N', 5}};
    const std::vector<db::MdxTagDef> tags = {{"ID", "ID", "", 'C', 6, false, false},
                                             {"N", "N", "", 'N', 12, false, true}};
    const std::vector<db::Value> row = {db::Text{"B00001"}, std::int64_t{42}};
    testsupport::TempDir dir;
    for (std::uint64_t n = 1;; ++n) {
        ASSERT_LT(n, 100u) << "the append never wrote its pages";
        const auto table = testsupport::DbfBuilder(0x03, columns)
                               .record({"A00001", "    1"})
                               .record({"A00002", "    2"})
                               .write(dir / "T.DBF");
        testsupport::writeProductionIndex(table, tags);
        std::filesystem::remove(dir / "T.MDX.UNDO");
        testsupport::powerFailsAt({n, testsupport::CrashFileSystem::Outcome::AllLost, n}, [&] {
            db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadWrite)->append(row);
        });
        db::MdxIndex index = db::MdxIndex::open(dir / "T.MDX");
        if (index.entries(index.tags()[0]).size() == 3) break;
    }
    std::filesystem::remove(dir / "T.MDX.UNDO");
    testsupport::expectThrowsWith(
        [&] {
            db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadWrite)->append(row);
        },
        "reindex T.DBF で索引を作り直してください");

    const ToolRun run = reindex({"--register", dir.path().string(), "T.DBF"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.lines(),
              (std::vector<std::string>{"表 T.DBF の索引 T.MDX を作り直しました (レコード 2 件)",
                                        "  タグ ID: キー 2 件", "  タグ N: キー 2 件"}));
    db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadWrite)->append(row);
    testsupport::expectIndexMatchesTable(dir / "T.DBF");
#ifndef _WIN32
    EXPECT_EQ(perlAgainstRecords(dir / "T.DBF", dir / "T.MDX"), "");
#endif
}

// Without --register the alias Tellarin names the folder; a stale undo log goes, and the
// tool says so. What cannot be found is reported naming it, with nothing printed.
TEST(ReindexTool, TheAliasNamesTheFolderAndErrorsNameTheFile) {
    testsupport::TempDir dir;
    const std::filesystem::path reg = dir / "register";
    std::filesystem::create_directory(reg);
    const auto table = testsupport::DbfBuilder(0x03, {{"ID", 'C', 6}})
                           .record({"A1"})
                           .record({"A2"})
                           .write(reg / "JOSEKI.DBF");
    testsupport::writeProductionIndex(table, {{"ID", "ID", "", 'C', 6, false, false}});
    testsupport::writeFileBytes(reg / "JOSEKI.MDX.UNDO", "stale");
    testsupport::writeFileBytes(dir / "aliases.ini", "[Tellarin]\nPATH=" + reg.string() + "\n");
    testsupport::writeFileBytes(reg / "OTHER.DBF", testsupport::readFileBytes(reg / "JOSEKI.DBF"));
    testsupport::ScopedEnvVar aliases("VESSARO_ALIASES", (dir / "aliases.ini").string());

    const ToolRun run = reindex({"joseki.dbf"});
    ASSERT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_EQ(run.lines(),
              (std::vector<std::string>{
                  "表 JOSEKI.DBF の索引 JOSEKI.MDX を作り直しました (レコード 2 件)",
                  "  タグ ID: キー 2 件", "中断された更新の記録 JOSEKI.MDX.UNDO を削除しました"}));
    testsupport::expectIndexMatchesTable(table);

    const struct {
        std::vector<std::string> args;
        const char* message;
    } errors[] = {
        {{"MISSING.DBF"}, "表 MISSING.DBF が見つかりません"},
        {{"OTHER.DBF"}, "表 OTHER.DBF の索引ファイル OTHER.MDX がありません"},
        {{"--register", (dir / "nowhere").string(), "JOSEKI.DBF"}, "JOSEKI.DBF"},
    };
    for (const auto& e : errors) {
        SCOPED_TRACE(e.message);
        const ToolRun failed = reindex(e.args);
        EXPECT_EQ(failed.exitStatus, 1);
        EXPECT_NE(failed.err.find(e.message), std::string::npos) << failed.err;
        EXPECT_EQ(failed.out, "");
    }
}
