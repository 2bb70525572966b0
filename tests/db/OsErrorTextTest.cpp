/*
 * Pins down how system errors become text for the user: common failures read as fixed Japanese
 * sentences, others keep the system's own words. The first tests call the conversion directly with
 * errno values, Windows codes and std::error_code. The last two provoke real failures through
 * db::FileSystem and look for the same sentences inside the DbError message. The expected
 * sentences are shared constants, so a change of wording has to be made here as well.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "DbError.h"
#include "DbfBuilder.h"
#include "File.h"
#include "OsErrorText.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

using db::OsErrorText;

const std::string kNotFound = "ファイルまたはフォルダが見つかりません";
const std::string kDenied = "アクセスが拒否されました";
const std::string kDiskFull = "ディスクの空き容量が足りません";
const std::string kInUse = "他のプログラムが使用中です";
const std::string kReadOnly = "読み取り専用のディスクです";

TEST(OsErrorTextTest, CommonErrnoValuesReadInJapanese) {
    const struct {
        int err;
        const std::string& text;
    } cases[] = {
        {ENOENT, kNotFound}, {ENOTDIR, kNotFound}, {EACCES, kDenied},  {EPERM, kDenied},
        {ENOSPC, kDiskFull}, {EBUSY, kInUse},      {EROFS, kReadOnly},
#ifndef _WIN32
        {EDQUOT, kDiskFull}, {ETXTBSY, kInUse},
#endif
    };
    for (const auto& c : cases) EXPECT_EQ(OsErrorText::ofErrno(c.err), c.text) << c.err;
}

// Each common Win32 code reads as the errno value of the same failure does, so a user
// meets the same words on both systems.
TEST(OsErrorTextTest, CommonWindowsCodesReadAsTheirErrnoCounterparts) {
    // Only the errno side is compared, so the wording itself rests on the test above: code 39 must
    // equal the text for ENOSPC, which that test ties to kDiskFull. The name serves only the
    // failure output.
    const struct {
        unsigned long code;
        const char* name;
        int err;
    } cases[] = {
        {2, "ERROR_FILE_NOT_FOUND", ENOENT},    {3, "ERROR_PATH_NOT_FOUND", ENOTDIR},
        {5, "ERROR_ACCESS_DENIED", EACCES},     {112, "ERROR_DISK_FULL", ENOSPC},
        {39, "ERROR_HANDLE_DISK_FULL", ENOSPC}, {32, "ERROR_SHARING_VIOLATION", EBUSY},
        {33, "ERROR_LOCK_VIOLATION", EBUSY},    {19, "ERROR_WRITE_PROTECT", EROFS},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OsErrorText::ofWindowsError(c.code), OsErrorText::ofErrno(c.err)) << c.name;
    // A name the system refuses (a ':' or '?' in it) is not a missing file.
    EXPECT_EQ(OsErrorText::ofWindowsError(123), "ファイル名またはフォルダ名が正しくありません");
}

TEST(OsErrorTextTest, OtherErrorsKeepTheSystemsText) {
    // The expected text is asked of strerror at run time, because its wording differs between C
    // libraries.
    for (int err : {EISDIR, EINVAL, EMFILE})
        EXPECT_EQ(OsErrorText::ofErrno(err), std::strerror(err)) << err;

    constexpr unsigned long kNotEnoughMemory = 8;  // ERROR_NOT_ENOUGH_MEMORY
    const std::string text = OsErrorText::ofWindowsError(kNotEnoughMemory);
#ifdef _WIN32
    // The system's message, without the line end and full stop it comes with.
    ASSERT_FALSE(text.empty());
    // The bare number is what other systems give, so meeting it here would mean the system's
    // message was not found.
    EXPECT_NE(text, "エラー 8");
    for (const std::string end : {"\n", "\r", ".", " ", "。"})
        EXPECT_FALSE(text.size() >= end.size() && text.ends_with(end)) << text;
#else
    // Outside Windows no system text exists for a Windows code, so the number alone is shown.
    EXPECT_EQ(text, "エラー 8");
#endif
}

// The same number means different things by category: 5 in the system category is "access denied"
// on Windows but an errno value elsewhere, hence the two branches.
TEST(OsErrorTextTest, ErrorCodesAreReadByTheirCategory) {
    EXPECT_EQ(OsErrorText::of(std::make_error_code(std::errc::no_such_file_or_directory)),
              kNotFound);
#ifdef _WIN32
    EXPECT_EQ(OsErrorText::of(std::error_code(5, std::system_category())), kDenied);
#else
    EXPECT_EQ(OsErrorText::of(std::error_code(EACCES, std::system_category())), kDenied);
#endif
    // A stream error is neither an errno value nor a Windows code, so its category's own message
    // must come through.
    const std::error_code stream = std::make_error_code(std::io_errc::stream);
    EXPECT_EQ(OsErrorText::of(stream), stream.message());

    // A code as std::filesystem reports it, whichever category it chose.
    testsupport::TempDir dir;
    std::error_code ec;
    // This overload reports failure through ec instead of throwing; size is kept only to be
    // printed if the call unexpectedly succeeds.
    const std::uintmax_t size = std::filesystem::file_size(dir / "missing.dbf", ec);
    ASSERT_TRUE(ec) << size;
    EXPECT_EQ(OsErrorText::of(ec), kNotFound) << ec.category().name() << " " << ec.value();
}

// The file system's own messages carry the Japanese reason, never the English one.
TEST(OsErrorTextTest, FileSystemMessagesGiveTheReasonInJapanese) {
    testsupport::TempDir dir;
    testsupport::writeFileBytes(dir / "plain", "x");
    // The second path treats a plain file as a folder, which POSIX systems report as ENOTDIR, not
    // ENOENT; both must give the same sentence.
    const struct {
        const char* what;
        std::filesystem::path path;
    } cases[] = {
        {"missing file", dir / "MASTER.DBF"},
        {"path through a file", dir / "plain" / "MASTER.DBF"},
    };
    for (const auto& c : cases) {
        const std::string message = testsupport::messageOf<db::DbError>(
            [&] { db::FileSystem::system().open(c.path, db::FileSystem::Mode::Read); });
        EXPECT_NE(message.find("を開けません: " + kNotFound), std::string::npos)
            << c.what << ": " << message;
        EXPECT_EQ(message.find(std::strerror(ENOENT)), std::string::npos) << message;
        EXPECT_EQ(message.find(std::strerror(ENOTDIR)), std::string::npos) << message;
    }
}

TEST(OsErrorTextTest, ReadOnlyFileOpenedForWritingIsDeniedInJapanese) {
#ifndef _WIN32
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root, which may write any file: no EACCES to provoke";
#endif
    testsupport::TempDir dir;
    const std::filesystem::path file = dir / "MASTER.DBF";
    testsupport::writeFileBytes(file, "x");
    std::filesystem::permissions(file, std::filesystem::perms::owner_read);
    // Tries the write for real, since permission bits alone don't settle it. Append mode leaves
    // the content alone, and the temporary stream is closed before the branch is entered.
    if (std::ofstream(file, std::ios::app)) {
        // wine run by root maps the read-only attribute to Unix permissions, which root
        // passes over.
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "this user may write a read-only file here: no denial to provoke";
    }
    const std::string message = testsupport::messageOf<db::DbError>(
        [&] { db::FileSystem::system().open(file, db::FileSystem::Mode::ReadWrite); });
    // Restored before the checks, because a file left read-only can resist deletion on Windows.
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    EXPECT_NE(message.find("を開けません: " + kDenied), std::string::npos) << message;
    EXPECT_EQ(message.find(std::strerror(EACCES)), std::string::npos) << message;
}

}  // namespace
