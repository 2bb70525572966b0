// 保存: the list reaches the file whole, or the old file stays as it was and the operator is
// told why.

#include <memory>
#include <string>

#include "DbError.h"
#include "File.h"
#include "FormFixture.h"
#include "ForwardingFile.h"
#include "ScopedFileSizeLimit.h"
#include "ScopedFileSystem.h"

namespace windowtest {
namespace {

using ListFileSaveTest = FormFixture;

const std::string kOld = "OLD1\r\nOLD2\r\n";

TEST_F(ListFileSaveTest, SavedListOpensBackAsItWas) {
    // Empty entries, blanks and bytes that are not cp932 go to the file as they are.
    testsupport::writeFileBytes(dir_ / "in.txt",
                                "AB12\n\r\x90\x7D\x8F\x91\r\n  \r\n\x80\xFD\rlast");
    Open(dir_ / "in.txt");
    const Lines entries{"AB12", "", "\x90\x7D\x8F\x91", "  ", "\x80\xFD", "last"};
    ASSERT_EQ(logic_.BookIds(), entries);

    // A name outside ASCII, made from UTF-8 (a narrow string would be taken in the ANSI
    // code page on Windows).
    const std::filesystem::path named = dir_.path() / u8"一覧.csv";
    Forget();
    view_.josekiEnabled = false;  // saving too sets the button from the list
    Save(named);
    EXPECT_EQ(testsupport::readFileBytes(named),
              "AB12\r\n\r\n\x90\x7D\x8F\x91\r\n  \r\n\x80\xFD\r\nlast\r\n");
    EXPECT_EQ(services_.shown, Lines{"save dialog"});
    EXPECT_EQ(logic_.BookIds(), entries);
    EXPECT_EQ(view_.list, entries);
    EXPECT_TRUE(view_.josekiEnabled);

    logic_.N5Click();
    Open(named);
    EXPECT_EQ(logic_.BookIds(), entries);
    EXPECT_EQ(FolderEntries(), (Lines{"in.txt", "一覧.csv"}));
}

TEST_F(ListFileSaveTest, AnEmptyListWritesAnEmptyFile) {
    testsupport::writeFileBytes(dir_ / "list.csv", kOld);
    Save(dir_ / "list.csv");
    EXPECT_EQ(testsupport::readFileBytes(dir_ / "list.csv"), "");
    EXPECT_FALSE(view_.josekiEnabled);

    Type("X");
    Open(dir_ / "list.csv");
    EXPECT_TRUE(logic_.BookIds().empty());
    EXPECT_FALSE(view_.josekiEnabled);
    EXPECT_EQ(services_.shown, (Lines{"save dialog", "open dialog"}));
}

TEST_F(ListFileSaveTest, APlaceNoFileCanBeCreatedIsReportedAndTheOldFileKept) {
    std::filesystem::create_directory(dir_ / "folder.csv");
    testsupport::writeFileBytes(dir_ / "folder.csv" / "inside.txt", kOld);
    testsupport::writeFileBytes(dir_ / "readonly.csv", kOld);
    using std::filesystem::perms;
    // Refused by its permission bits, also for a user (root) whom the system would let
    // write.
    std::filesystem::permissions(dir_ / "readonly.csv",
                                 perms::owner_read | perms::group_read | perms::others_read);
    const std::filesystem::path paths[] = {dir_ / "folder.csv", dir_ / "no" / "such" / "list.csv",
                                           dir_ / "readonly.csv"};
    Type("A");
    for (const auto& path : paths) {
        SCOPED_TRACE(Utf8(path));
        Forget();
        Save(path);
        EXPECT_EQ(services_.shown,
                  (Lines{"save dialog", "error: ファイル " + Utf8(path) + " を作成できません"}));
        EXPECT_EQ(logic_.BookIds(), Lines{"A"});
        EXPECT_EQ(view_.list, Lines{"A"});
        EXPECT_TRUE(view_.josekiEnabled);
    }
    EXPECT_EQ(testsupport::readFileBytes(dir_ / "readonly.csv"), kOld);
    EXPECT_EQ(testsupport::readFileBytes(dir_ / "folder.csv" / "inside.txt"), kOld);
    EXPECT_EQ(FolderEntries(), (Lines{"folder.csv", "readonly.csv"}));
    std::filesystem::permissions(dir_ / "readonly.csv", perms::owner_read | perms::owner_write);
}

TEST_F(ListFileSaveTest, CancellingTheDialogChangesNothing) {
    testsupport::writeFileBytes(dir_ / "list.csv", kOld);
    Type("A");
    Forget();
    services_.savePath.reset();
    logic_.N2Click();
    EXPECT_EQ(services_.shown, Lines{"save dialog"});
    EXPECT_EQ(view_.list, Lines{"A"});
    EXPECT_TRUE(view_.josekiEnabled);
    EXPECT_EQ(testsupport::readFileBytes(dir_ / "list.csv"), kOld);
    EXPECT_EQ(FolderEntries(), Lines{"list.csv"});
}

// A file system on which one step of a save fails as a disk can make it fail.
class FailingStep : public db::FileSystem {
  public:
    enum class Step { Write, Sync, Replace, SyncFolder };
    explicit FailingStep(Step step) : step_(step) {}

    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        return system().open(path, mode);
    }
    std::unique_ptr<db::File> create(const std::filesystem::path& path) override {
        class Failing : public testsupport::ForwardingFile {
          public:
            Failing(std::unique_ptr<db::File> inner, Step step)
                : ForwardingFile(std::move(inner)), step_(step) {}
            void writeAt(std::uint64_t offset, db::BytesView data) override {
                // Part of the data lands before the disk is full.
                if (step_ == Step::Write) {
                    inner().writeAt(offset, db::BytesView(data.data(), data.size() / 2));
                    throw db::DbError("ディスクがいっぱいです");
                }
                inner().writeAt(offset, data);
            }
            void sync() override {
                if (step_ == Step::Sync) throw db::DbError("同期できません");
                inner().sync();
            }

          private:
            Step step_;
        };
        return std::make_unique<Failing>(system().create(path), step_);
    }
    void replace(const std::filesystem::path& from, const std::filesystem::path& to) override {
        if (step_ == Step::Replace) throw db::DbError("名前を変えられません");
        system().replace(from, to);
    }
    void syncFolder(const std::filesystem::path& folder) override {
        if (step_ == Step::SyncFolder) throw db::DbError("フォルダを同期できません");
        system().syncFolder(folder);
    }

  private:
    Step step_;
};

TEST_F(ListFileSaveTest, AFailingStepIsReportedAndLeavesNoHalfFile) {
    using Step = FailingStep::Step;
    const std::string written = "V00000001\r\nV00000002\r\nV00000003\r\n";
    struct Case {
        const char* name;
        Step step;
        std::string message;
        bool replaced;  // the complete new file is in place
    };
    const Case cases[] = {
        {"write stops short", Step::Write, "ストリームへの書き込みエラー", false},
        {"the data does not reach the disk", Step::Sync, "ストリームへの書き込みエラー", false},
        {"the new file cannot take the old one's place", Step::Replace,
         "ファイル " + Utf8(dir_ / "list.csv") + " を作成できません", false},
        {"the folder does not reach the disk", Step::SyncFolder, "ストリームへの書き込みエラー",
         true},
    };
    for (const std::string id : {"V00000001", "V00000002", "V00000003"}) Type(id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::writeFileBytes(dir_ / "list.csv", kOld);
        Forget();
        {
            FailingStep failing(c.step);
            testsupport::ScopedFileSystem use(failing);
            Save(dir_ / "list.csv");
        }
        EXPECT_EQ(services_.shown, (Lines{"save dialog", "error: " + c.message}));
        EXPECT_EQ(view_.list, logic_.BookIds());
        EXPECT_EQ(logic_.BookIds().size(), 3U);
        EXPECT_TRUE(view_.josekiEnabled);
        EXPECT_EQ(testsupport::readFileBytes(dir_ / "list.csv"), c.replaced ? written : kOld);
        EXPECT_EQ(FolderEntries(), Lines{"list.csv"}) << "no temporary file is left";
    }
}

TEST_F(ListFileSaveTest, AFullDiskLeavesTheOldFileAsItWas) {
#ifndef _WIN32
    testsupport::writeFileBytes(dir_ / "list.csv", kOld);
    for (int i = 0; i < 200; ++i) Type(std::string(29, '0') + std::to_string(i % 10));
    {
        // The process may write at most 1 KiB into any file: the save runs out of room.
        testsupport::ScopedFileSizeLimit small(1024);
        Save(dir_ / "list.csv");
    }
    EXPECT_EQ(services_.shown, (Lines{"save dialog", "error: ストリームへの書き込みエラー"}));
    EXPECT_EQ(testsupport::readFileBytes(dir_ / "list.csv"), kOld);
    EXPECT_EQ(FolderEntries(), Lines{"list.csv"});
    EXPECT_EQ(logic_.BookIds().size(), 200U);
#else
    GTEST_SKIP() << "needs a per-process file size limit (POSIX)";
#endif
}

}  // namespace
}  // namespace windowtest
