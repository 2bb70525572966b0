// What a run did with each list entry (TModuleVessaro::Outcomes): every kind of outcome on
// one small register, plain and indexed, as the run gives it and as its preview foretells
// it; the preview writes nothing and opens nothing for writing.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "BatchRun.h"
#include "DbError.h"
#include "DbfBuilder.h"
#include "IndexFixture.h"
#include "MdxTagDef.h"
#include "RegisterFixture.h"
#include "ScopedFileSystem.h"
#include "WritesRefused.h"
#include "uModuleVessaro.h"

using batchtest::Register;
using IdList = TModuleVessaro::IdList;
using Kind = ListOutcomes::Kind;
using Records = std::vector<std::uint32_t>;

namespace {

// A register nobody may write: every open for writing, and every change of a folder, is
// refused.
class ReadOnlyFileSystem : public db::FileSystem {
  public:
    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        if (mode != Mode::Read) refuse(path);
        return db::FileSystem::system().open(path, mode);
    }
    std::unique_ptr<db::File> create(const std::filesystem::path& path) override { refuse(path); }
    void replace(const std::filesystem::path& from, const std::filesystem::path&) override {
        refuse(from);
    }
    void remove(const std::filesystem::path& path) override { refuse(path); }
    void syncFolder(const std::filesystem::path& folder) override { refuse(folder); }

  private:
    [[noreturn]] static void refuse(const std::filesystem::path& path) {
        throw db::DbError("書き込みは禁止されています: " + path.string());
    }
};

// The register: records 1 A1, 2 B2, 3 C3, 4 D4, 5 F6, 6 F6, 7 G7 (deleted by the host, no
// copy), 8 H8. D4 is moved by an earlier run, B2 copied by a run stopped in its delete.
void writeRegister(Register& reg, bool indexed) {
    const auto columns = batchtest::masterColumns();
    testsupport::DbfBuilder master(0x8B, columns);
    for (const char* id : {"A1", "B2", "C3", "D4", "F6", "F6"})
        master.record(batchtest::masterRow(columns, {{"MS_BOOKID", id}}));
    master.record(batchtest::masterRow(columns, {{"MS_BOOKID", "G7"}}), true);
    master.record(batchtest::masterRow(columns, {{"MS_BOOKID", "H8"}}));
    master.write(reg.master());
    reg.writeJoseki();
    if (indexed) {
        const std::vector<db::MdxTagDef> tags = {
            {"MS_BOOKID", "MS_BOOKID", "", 'C', 13, false, false}};
        testsupport::writeProductionIndex(reg.master(), tags);
        testsupport::writeProductionIndex(reg.joseki(), tags);
    }
    ASSERT_EQ(batchtest::runBatch({"D4"}), 1);  // D4: master 4 -> JOSEKI.DBF 1
    // Every write to MASTER.DBF fails: the run stops in its delete, its copies in JOSEKI.DBF.
    testsupport::WritesRefused failing("MASTER.DBF");
    const testsupport::ScopedFileSystem use(failing);
    EXPECT_THROW(batchtest::runBatch({"B2"}), db::DbError);  // B2: copied to 2, still live
}

struct Expected {
    Kind kind;
    Records master;
    Records joseki;  // as the run gives them; the preview knows none of a moved entry's
};

const IdList kList = {"A1", "B2", "D4", "Z9", "", "  ", "A1", "F6", "G7", "A1 ", "H8"};
const std::vector<Expected> kOutcomes = {
    {Kind::Moved, {1}, {3}},                 // A1
    {Kind::Completed, {2}, {2}},             // B2: its copy left by the stopped run
    {Kind::AlreadyDeaccessioned, {4}, {1}},  // D4
    {Kind::NotInRegister, {}, {}},           // Z9
    {Kind::Blank, {}, {}},                   // ""
    {Kind::Blank, {}, {}},                   // "  "
    {Kind::Repeated, {}, {}},                // A1
    {Kind::Moved, {5, 6}, {4, 5}},           // F6: both records, pair by pair
    {Kind::NotInRegister, {}, {}},           // G7: deleted, but no copy
    {Kind::Repeated, {}, {}},                // "A1 ": trailing blanks do not count
    {Kind::Moved, {8}, {6}},                 // H8
};

void expectOutcomes(const std::vector<ListOutcomes::Entry>& got,
                    const std::vector<Expected>& expected, bool preview) {
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i + 1));
        const Expected& e = expected[i];
        EXPECT_EQ(ListOutcomes::Name(got[i].kind), std::string(ListOutcomes::Name(e.kind)));
        EXPECT_EQ(got[i].masterRecords, e.master);
        Records joseki = e.joseki;
        if (preview && e.kind == Kind::Moved) joseki.assign(e.master.size(), 0);
        EXPECT_EQ(got[i].josekiRecords, joseki);
        EXPECT_EQ(got[i].error, "");
    }
}

// Every file of the folder, by name, with its bytes.
std::map<std::string, std::string> folderFiles(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = testsupport::readFileBytes(entry.path());
    return files;
}

class RunOutcomes : public testing::TestWithParam<bool> {};

}  // namespace

TEST_P(RunOutcomes, EveryKindAsTheRunGivesItAndThePreviewForetellsIt) {
    Register reg;
    writeRegister(reg, GetParam());
    if (HasFatalFailure()) return;

    const auto before = folderFiles(reg.dir());
    {
        ReadOnlyFileSystem readOnly;
        const testsupport::ScopedFileSystem use(readOnly);
        TModuleVessaro preview(nullptr, [] { return batchtest::kBatchDay; });
        EXPECT_EQ(preview.Preview(kList), 5);
        expectOutcomes(preview.Outcomes(kList, nullptr), kOutcomes, true);
    }
    EXPECT_EQ(folderFiles(reg.dir()), before) << "the preview wrote";

    TModuleVessaro run(nullptr, [] { return batchtest::kBatchDay; });
    EXPECT_EQ(run.Deaccession(kList), 5);
    expectOutcomes(run.Outcomes(kList, nullptr), kOutcomes, false);
}

// A failed run: the entries it did not finish are failed with its message, those it knows
// keep their outcome; a run stopped before its selection was seen knows only the list.
TEST_P(RunOutcomes, AFailedRunFailsTheEntriesItDidNotFinish) {
    Register reg;
    writeRegister(reg, GetParam());
    if (HasFatalFailure()) return;
    const IdList list = {"C3", "Z9", "D4", "C3", ""};
    const std::string message = "the run's message";
    {
        // Every write to MASTER.DBF fails: the run stops in its delete, its copies in JOSEKI.DBF.
        testsupport::WritesRefused failing("MASTER.DBF");
        const testsupport::ScopedFileSystem use(failing);
        TModuleVessaro module(nullptr, [] { return batchtest::kBatchDay; });
        EXPECT_THROW(module.Deaccession(list), db::DbError);
        const auto got = module.Outcomes(list, &message);
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[0].kind, Kind::Failed);  // copied to JOSEKI.DBF 3, not deleted
        EXPECT_EQ(got[0].masterRecords, Records{3});
        EXPECT_EQ(got[0].error, message);
        EXPECT_EQ(got[1].kind, Kind::NotInRegister);
        EXPECT_EQ(got[2].kind, Kind::AlreadyDeaccessioned);
        EXPECT_EQ(got[3].kind, Kind::Repeated);
        EXPECT_EQ(got[4].kind, Kind::Blank);
    }
    std::filesystem::remove(reg.master());
    TModuleVessaro module(nullptr);
    EXPECT_THROW(module.Deaccession(list), db::DbError);
    const auto got = module.Outcomes(list, &message);
    ASSERT_EQ(got.size(), 5u);
    for (std::size_t i : {0u, 1u, 2u}) {
        EXPECT_EQ(got[i].kind, Kind::Failed) << i;
        EXPECT_EQ(got[i].error, message) << i;
    }
    EXPECT_EQ(got[3].kind, Kind::Repeated);
    EXPECT_EQ(got[4].kind, Kind::Blank);
}

INSTANTIATE_TEST_SUITE_P(Registers, RunOutcomes, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Indexed" : "Plain"; });
