#include "AliasResolver.h"

#include <ini.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

#include "AsciiText.h"
#include "Codepage.h"
#include "DbError.h"
#include "OsErrorText.h"
#include "PathText.h"
#include "UnicodeText.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on
#ifdef _MSC_VER
#pragma comment(lib, "shell32.lib")  // SHGetKnownFolderPath
#pragma comment(lib, "ole32.lib")    // CoTaskMemFree
#endif
#else
#include <pwd.h>
#include <unistd.h>
#endif

namespace db {
namespace {

// inih reads lines into a buffer of this size, which must hold the line end and a NUL;
// a longer line would be split in two, so such a file is refused rather than misread.
constexpr std::size_t kMaxLine = 200 - 3;

std::filesystem::path fromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

struct Overrides {
    std::mutex mutex;
    std::map<std::string, std::filesystem::path> folders;  // key: alias in upper case
};

Overrides& overrides() {
    static Overrides instance;
    return instance;
}

#ifdef _WIN32

std::filesystem::path configFolder() {
    if (const wchar_t* appData = _wgetenv(L"APPDATA"); appData != nullptr && *appData != L'\0') {
        return std::filesystem::path(appData) / L"Vessaro";
    }
    PWSTR known = nullptr;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known) == S_OK) {
        std::filesystem::path folder = std::filesystem::path(known) / L"Vessaro";
        CoTaskMemFree(known);
        return folder;
    }
    CoTaskMemFree(known);
    throw DbError("別名ファイルの場所がわかりません: APPDATA が設定されていません");
}

#else

std::filesystem::path configFolder() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && *xdg == '/') {
        return std::filesystem::path(xdg) / "vessaro";
    }
    const char* home = std::getenv("HOME");
    std::string homeText = home != nullptr ? home : "";
    if (homeText.empty()) {
        // No HOME: ask the user database, as the shell would.
        long size = sysconf(_SC_GETPW_R_SIZE_MAX);
        std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
        passwd entry{};
        passwd* found = nullptr;
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
            found != nullptr && found->pw_dir != nullptr) {
            homeText = found->pw_dir;
        }
    }
    if (homeText.empty()) {
        throw DbError(
            "別名ファイルの場所がわかりません: HOME も XDG_CONFIG_HOME も設定されていません");
    }
    return std::filesystem::path(homeText) / ".config" / "vessaro";
}

#endif

// What the handler collects while inih walks the file.
struct Lookup {
    std::string section;  // the alias, upper case
    bool found = false;   // a section of that name was seen
    bool hasPath = false;
    std::string path;
};

int handler(void* user, const char* section, const char* name, const char* value) {
    auto* lookup = static_cast<Lookup*>(user);
    if (AsciiText::toUpper(section) != lookup->section) return 1;
    lookup->found = true;
    if (!lookup->hasPath && AsciiText::toUpper(name) == "PATH") {
        lookup->hasPath = true;
        lookup->path = value;
    }
    return 1;
}

std::string readAll(const std::filesystem::path& file, std::string_view alias) {
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        // The stream keeps no reason; the system call under it left one in errno.
        const int openErrno = errno;
        std::error_code ec;
        const bool exists = std::filesystem::exists(file, ec);
        if (!ec && !exists) {
            throw DbError("別名 " + std::string(alias) + " を解決できません: 別名ファイル " +
                          pathText(file) + " がありません");
        }
        if (!ec && openErrno != 0) ec.assign(openErrno, std::generic_category());
        throw DbError("別名ファイル " + pathText(file) + " を読めません" +
                      (ec ? ": " + OsErrorText::of(ec) : std::string()));
    }
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw DbError("別名ファイル " + pathText(file) + " を読めません");
    return content;
}

// What an alias file should be saved as instead, for the refusals of its text.
constexpr const char* kSaveAsUtf8 = "UTF-8 で保存し直してください";

// The alias file's text as UTF-8, as Notepad may have saved it: with a byte-order mark, in
// that form (UTF-8, or UTF-16 LE or BE: "Unicode"); without one, as it is when it is valid
// UTF-8, else in the ANSI code page of a Japanese PC (cp932). Throws DbError naming the file
// for bytes that are none of these.
std::string textOf(const std::string& content, const std::filesystem::path& file) {
    if (const std::optional<UnicodeText::Form> form = UnicodeText::markedForm(content)) {
        const UnicodeText::Decoded decoded = UnicodeText::decode(
            std::string_view(content).substr(UnicodeText::markLength(*form)), *form);
        if (!decoded.complete) {
            throw DbError("別名ファイル " + pathText(file) + " を読めません (" +
                          (*form == UnicodeText::Form::Utf8 ? "UTF-8" : "UTF-16") +
                          " として正しくないバイトがあります): " + kSaveAsUtf8);
        }
        return UnicodeText::toUtf8(decoded.text);
    }
    if (UnicodeText::isUtf8(content)) return content;
    if (std::optional<std::string> text = toUtf8Exact(content, "cp932")) return *text;
    throw DbError(
        "別名ファイル " + pathText(file) +
        " を読めません (UTF-8 でも cp932 (ANSI) でもないバイトがあります): " + kSaveAsUtf8);
}

// Refuses what inih would misread: NUL bytes and over-long lines.
void checkLines(const std::string& content, const std::filesystem::path& file) {
    std::size_t line = 1, length = 0;
    for (char c : content) {
        if (c == '\n') {
            ++line;
            length = 0;
            continue;
        }
        if (c == '\0') {
            throw DbError("別名ファイル " + pathText(file) + " の " + std::to_string(line) +
                          " 行目を読めません (NUL 文字があります): " + kSaveAsUtf8);
        }
        if (c != '\r' && ++length > kMaxLine) {
            throw DbError("別名ファイル " + pathText(file) + " の " + std::to_string(line) +
                          " 行目が長すぎます (" + std::to_string(kMaxLine) + " バイトまで)");
        }
    }
}

}  // namespace

std::filesystem::path AliasResolver::aliasFile() {
#ifdef _WIN32
    if (const wchar_t* file = _wgetenv(L"VESSARO_ALIASES"); file != nullptr && *file != L'\0') {
        return std::filesystem::path(file);
    }
#else
    if (const char* file = std::getenv("VESSARO_ALIASES"); file != nullptr && *file != '\0') {
        return std::filesystem::path(file);
    }
#endif
    return configFolder() / "aliases.ini";
}

std::filesystem::path AliasResolver::resolve(std::string_view alias) {
    {
        Overrides& o = overrides();
        std::lock_guard lock(o.mutex);
        auto it = o.folders.find(AsciiText::toUpper(alias));
        if (it != o.folders.end()) return it->second;
    }
    const std::filesystem::path file = aliasFile();
    const std::string name(alias);
    const std::string content = textOf(readAll(file, alias), file);
    checkLines(content, file);

    Lookup lookup;
    lookup.section = AsciiText::toUpper(alias);
    int result = ini_parse_string(content.c_str(), handler, &lookup);
    if (result != 0) {
        throw DbError("別名ファイル " + pathText(file) + " の " + std::to_string(result) +
                      " 行目を解釈できません");
    }
    if (!lookup.found) {
        throw DbError("別名 " + name + " が別名ファイル " + pathText(file) + " にありません");
    }
    if (!lookup.hasPath || lookup.path.empty()) {
        throw DbError("別名 " + name + " に PATH がありません (別名ファイル " + pathText(file) +
                      ")");
    }
    std::filesystem::path folder = fromUtf8(lookup.path);
    if (folder.is_relative()) folder = file.parent_path() / folder;  // relative to the file
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(folder, ec);
    if (std::filesystem::is_directory(status)) return folder;
    // A folder the system could not look at is not called missing: its reason is given.
    if (ec && status.type() != std::filesystem::file_type::not_found) {
        throw DbError("別名 " + name + " のフォルダ " + pathText(folder) + " を調べられません: " +
                      OsErrorText::of(ec) + " (別名ファイル " + pathText(file) + ")");
    }
    throw DbError("別名 " + name + " のフォルダ " + pathText(folder) +
                  " がありません (別名ファイル " + pathText(file) + ")");
}

void AliasResolver::setOverride(std::string_view alias,
                                std::optional<std::filesystem::path> folder) {
    Overrides& o = overrides();
    std::lock_guard lock(o.mutex);
    if (folder) {
        o.folders[AsciiText::toUpper(alias)] = std::move(*folder);
    } else {
        o.folders.erase(AsciiText::toUpper(alias));
    }
}

}  // namespace db
