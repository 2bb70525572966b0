#include "RunRecordFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <system_error>

#include "ByteRangeLock.h"
#include "DbError.h"
#include "File.h"
#include "OsErrorText.h"
#include "PathText.h"

using db::DbError;
using db::pathText;

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The lock that keeps appends apart: beyond any record file's end.
constexpr std::uint64_t kAppendLock = 0xF0000000ull;

std::string named(const std::filesystem::path& file) { return "記録ファイル " + pathText(file); }

void makeFolder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw DbError("記録のフォルダー " + pathText(folder) +
                      " を作成できません: " + db::OsErrorText::of(ec));
}

// Makes file, empty, unless it exists; an existing file is never emptied (another run may
// be appending to it).
void createIfMissing(const std::filesystem::path& file) {
#ifdef _WIN32
    std::FILE* f = _wfopen(file.c_str(), L"ab");
#else
    std::FILE* f = std::fopen(file.c_str(), "ab");
#endif
    if (f == nullptr) {
        const int err = errno;
        throw DbError(named(file) + " を作成できません: " + db::OsErrorText::ofErrno(err));
    }
    std::fclose(f);
}

// What a new record file starts with: the byte order mark and the header.
std::string fileStart() { return std::string(kByteOrderMark) + RunRecord::Header(); }

// Writes record's lines to out from offset on, piece by piece as they are made.
void writeLines(db::File& out, std::uint64_t offset, const RunRecord& record) {
    record.WriteLines([&](db::BytesView piece) {
        out.writeAt(offset, piece);
        offset += piece.size();
    });
}

}  // namespace

std::filesystem::path RunRecordFile::Folder() {
#ifdef _WIN32
    const wchar_t* appData = _wgetenv(L"APPDATA");
    if (appData == nullptr || *appData == L'\0')
        throw DbError("記録のフォルダーがわかりません: 環境変数 APPDATA がありません");
    return std::filesystem::path(appData) / "Vessaro" / "records";
#else
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && std::filesystem::path(dataHome).is_absolute())
        return std::filesystem::path(dataHome) / "vessaro" / "records";
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0')
        throw DbError("記録のフォルダーがわかりません: 環境変数 HOME がありません");
    return std::filesystem::path(home) / ".local" / "share" / "vessaro" / "records";
#endif
}

std::filesystem::path RunRecordFile::ForMonth(const std::filesystem::path& folder,
                                              RunRecord::Clock::time_point started) {
    const std::tm t = RunRecord::LocalTime(started);
    char name[32];
    std::strftime(name, sizeof name, "vessaro-%Y-%m.csv", &t);
    return folder / name;
}

void RunRecordFile::Append(const std::filesystem::path& file, const RunRecord& record) {
    makeFolder(file.parent_path());
    createIfMissing(file);
    db::FileSystem& fs = db::FileSystem::current();
    const std::unique_ptr<db::File> out = fs.open(file, db::FileSystem::Mode::ReadWrite);
    const db::ByteRangeLock lock(*out, kAppendLock, 1,
                                 named(file) + " には他の処理が書き込み中です");
    const std::uint64_t size = out->size();
    const bool fresh = size == 0;
    try {
        std::uint64_t end = size;
        if (fresh) {
            const std::string start = fileStart();
            out->writeAt(0, start);
            end = start.size();
        }
        writeLines(*out, end, record);
        out->sync();
    } catch (...) {
        // Lines cut short would spoil the lines of every later run: the file is put back.
        std::error_code ignored;
        std::filesystem::resize_file(file, size, ignored);
        throw;
    }
    if (fresh) fs.syncFolder(file.parent_path());
}

void RunRecordFile::AppendToUserRecord(const RunRecord& record) {
    Append(ForMonth(Folder(), record.started), record);
}

void RunRecordFile::Write(const std::filesystem::path& file, const RunRecord& record) {
    std::filesystem::path temporary = file;
    temporary += ".vessaro-new";
    db::FileSystem& fs = db::FileSystem::current();
    try {
        {
            const std::unique_ptr<db::File> out = fs.create(temporary);
            const std::string start = fileStart();
            out->writeAt(0, start);
            writeLines(*out, start.size(), record);
            out->sync();
        }
        fs.replace(temporary, file);
    } catch (const std::exception& e) {
        try {
            fs.remove(temporary);
        } catch (const DbError&) {
            // The refusal below is what matters; a leftover temporary file is named by it.
        }
        throw DbError(named(file) + " を書き込めません: " + e.what());
    }
    const std::filesystem::path folder = file.parent_path();
    fs.syncFolder(folder.empty() ? std::filesystem::path(".") : folder);
}
