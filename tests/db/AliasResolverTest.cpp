#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "AliasResolver.h"
#include "DbError.h"
#include "DbfBuilder.h"
#include "ScopedEnvVar.h"
#include "Utf16Bytes.h"

namespace {

using db::AliasResolver;
using testsupport::TempDir;

using EnvVar = testsupport::ScopedEnvVar;

std::string messageOf(std::string_view alias) {
    try {
        AliasResolver::resolve(alias);
    } catch (const db::DbError& e) {
        return e.what();
    }
    return "(no error)";
}

class AliasResolverTest : public testing::Test {
  protected:
    AliasResolverTest() : file(dir / "aliases.ini"), register_(dir / "register") {
        std::filesystem::create_directory(register_);
    }
    void writeAliases(const std::string& text) { testsupport::writeFileBytes(file, text); }

    TempDir dir;
    std::filesystem::path file;
    std::filesystem::path register_;
    EnvVar aliases{"VESSARO_ALIASES", file.string()};
};

TEST_F(AliasResolverTest, ResolvesSectionPathCaseInsensitively) {
    writeAliases(
        "; the host's register\n[Other]\nPATH=/nowhere\n\n[tellarin]\r\n"
        "  path = " +
        register_.string() + "  ; the register\r\n# done\n");
    EXPECT_EQ(AliasResolver::resolve("Tellarin"), register_);
    EXPECT_EQ(AliasResolver::resolve("TELLARIN"), register_);
}

TEST_F(AliasResolverTest, RelativePathIsTakenFromTheFilesFolder) {
    writeAliases("[Tellarin]\nPATH=register\n");
    EXPECT_EQ(AliasResolver::resolve("Tellarin"), dir / "register");
}

TEST_F(AliasResolverTest, ErrorsNameTheAliasAndTheFile) {
    const std::string fileText = file.string();
    struct Case {
        const char* what;
        std::string content;  // empty: no file at all
        std::string expected;
    };
    const Case cases[] = {
        {"missing file", "",
         "別名 Tellarin を解決できません: 別名ファイル " + fileText + " がありません"},
        {"unknown alias", "[Other]\nPATH=" + register_.string() + "\n",
         "別名 Tellarin が別名ファイル " + fileText + " にありません"},
        {"no PATH", "[Tellarin]\nDRIVER=DBASE\n",
         "別名 Tellarin に PATH がありません (別名ファイル " + fileText},
        {"empty PATH", "[Tellarin]\nPATH=\n", "別名 Tellarin に PATH がありません"},
        {"missing folder", "[Tellarin]\nPATH=" + (dir / "gone").string() + "\n",
         "別名 Tellarin のフォルダ " + (dir / "gone").string() + " がありません (別名ファイル " +
             fileText},
        {"folder is a file", "[Tellarin]\nPATH=" + fileText + "\n",
         "別名 Tellarin のフォルダ " + fileText},
        {"syntax error", "[Tellarin]\nPATH=" + register_.string() + "\nnot a setting\n",
         "別名ファイル " + fileText + " の 3 行目を解釈できません"},
        {"over-long line", "[Tellarin]\nPATH=/" + std::string(300, 'x') + "\n",
         "別名ファイル " + fileText + " の 2 行目が長すぎます"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file);
        if (!c.content.empty()) writeAliases(c.content);
        std::string message = messageOf("Tellarin");
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
    }
}

using testsupport::utf16Bytes;

std::string bytesOf(std::u8string_view text) { return std::string(text.begin(), text.end()); }

// The encodings Notepad saves in, each naming a folder whose name is not ASCII.
TEST_F(AliasResolverTest, ReadsTheFileInEveryEncodingNotepadSaves) {
    const std::filesystem::path folder = dir.path() / u8"除籍テスト";
    std::filesystem::create_directory(folder);
    struct Case {
        const char* what;
        std::string content;
    };
    const Case cases[] = {
        {"UTF-8", bytesOf(u8"[Tellarin]\r\nPATH=除籍テスト\r\n")},
        {"UTF-8 with a byte-order mark",
         "\xEF\xBB\xBF" + bytesOf(u8"[Tellarin]\r\nPATH=除籍テスト\r\n")},
        {"ANSI (cp932)", "[Tellarin]\r\nPATH=\x8F\x9C\x90\xD0\x83\x65\x83\x58\x83\x67\r\n"},
        {"Unicode (UTF-16 LE)", utf16Bytes(u"[Tellarin]\r\nPATH=除籍テスト\r\n", true)},
        {"Unicode big endian (UTF-16 BE)", utf16Bytes(u"[Tellarin]\r\nPATH=除籍テスト\r\n", false)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAliases(c.content);
        EXPECT_EQ(AliasResolver::resolve("Tellarin"), folder);
    }
}

TEST_F(AliasResolverTest, TextInNoEncodingItReadsIsRefusedSayingToSaveAsUtf8) {
    using namespace std::string_literals;
    const std::string fileText = file.string();
    struct Case {
        const char* what;
        std::string content;
        std::string expected;
    };
    const Case cases[] = {
        {"neither UTF-8 nor cp932", "[Tellarin]\nPATH=\x80\xFD\n",
         "別名ファイル " + fileText +
             " を読めません (UTF-8 でも cp932 (ANSI) でもないバイトがあります): UTF-8 で保存し直し"
             "てください"},
        {"a lone surrogate in UTF-16", utf16Bytes(u"[Tellarin]\nPATH="s + u'\xD800', true),
         "別名ファイル " + fileText +
             " を読めません (UTF-16 として正しくないバイトがあります): UTF-8 "
             "で保存し直してください"},
        {"UTF-16 without its byte-order mark", utf16Bytes(u"[Tellarin]\n", true).substr(2),
         "別名ファイル " + fileText +
             " の 1 行目を読めません (NUL 文字があります): UTF-8 で保存し直してください"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeAliases(c.content);
        EXPECT_EQ(messageOf("Tellarin"), c.expected);
    }
}

TEST_F(AliasResolverTest, OverrideWinsWithoutReadingTheFile) {
    // No alias file exists at all.
    AliasResolver::setOverride("Tellarin", register_);
    EXPECT_EQ(AliasResolver::resolve("tellarin"), register_);
    AliasResolver::setOverride("TELLARIN", std::nullopt);
    EXPECT_NE(messageOf("Tellarin").find("がありません"), std::string::npos);
}

#ifndef _WIN32
// A file or folder behind a loop of symbolic links cannot be looked at: the message
// gives the system's reason instead of calling it missing.
TEST_F(AliasResolverTest, PlacesThatCannotBeLookedAtAreNotCalledMissing) {
    const std::filesystem::path loop = dir / "loop";
    std::filesystem::create_directory_symlink(loop, loop);
    const std::string reason = std::generic_category().message(ELOOP);

    writeAliases("[Tellarin]\nPATH=" + (loop / "register").string() + "\n");
    std::string message = messageOf("Tellarin");
    EXPECT_NE(message.find("のフォルダ " + (loop / "register").string() +
                           " を調べられません: " + reason + " (別名ファイル "),
              std::string::npos)
        << message;

    EnvVar unreachable("VESSARO_ALIASES", (loop / "aliases.ini").string());
    message = messageOf("Tellarin");
    EXPECT_NE(message.find("別名ファイル " + (loop / "aliases.ini").string() +
                           " を読めません: " + reason),
              std::string::npos)
        << message;
    EXPECT_EQ(message.find("がありません"), std::string::npos) << message;
}

TEST(AliasFileTest, FollowsEnvironmentRules) {
    struct Case {
        const char* what;
        std::optional<std::string> aliases, xdg, home;
        std::string expected;
    };
    const Case cases[] = {
        {"VESSARO_ALIASES wins", "/etc/x.ini", "/xdg", "/home/u", "/etc/x.ini"},
        {"XDG_CONFIG_HOME", std::nullopt, "/xdg", "/home/u", "/xdg/vessaro/aliases.ini"},
        {"empty VESSARO_ALIASES ignored", "", "/xdg", "/home/u", "/xdg/vessaro/aliases.ini"},
        {"HOME default", std::nullopt, std::nullopt, "/home/u",
         "/home/u/.config/vessaro/aliases.ini"},
        {"relative XDG_CONFIG_HOME ignored", std::nullopt, "rel", "/home/u",
         "/home/u/.config/vessaro/aliases.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EnvVar aliases("VESSARO_ALIASES", c.aliases);
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(AliasResolver::aliasFile(), std::filesystem::path(c.expected));
    }
}

TEST(AliasFileTest, ResolveReadsTheXdgFile) {
    TempDir dir;
    std::filesystem::create_directories(dir / "vessaro");
    testsupport::writeFileBytes(dir / "vessaro" / "aliases.ini",
                                "[Tellarin]\nPATH=" + dir.path().string() + "\n");
    EnvVar aliases("VESSARO_ALIASES", std::nullopt);
    EnvVar xdg("XDG_CONFIG_HOME", dir.path().string());
    EXPECT_EQ(AliasResolver::resolve("Tellarin"), dir.path());
    testsupport::writeFileBytes(dir / "vessaro" / "aliases.ini", "[Other]\nPATH=/\n");
    std::string message = messageOf("Tellarin");
    EXPECT_NE(message.find((dir / "vessaro" / "aliases.ini").string()), std::string::npos)
        << message;
}
#endif

}  // namespace
