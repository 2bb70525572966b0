#include "ListFileStore.h"

#include <stdexcept>
#include <system_error>
#include <utility>

#include "BookIdListFile.h"
#include "DbError.h"
#include "File.h"
#include "ListFileText.h"
#include "PathText.h"

namespace window {

namespace {

std::runtime_error CannotOpen(const std::filesystem::path& path) {
    return std::runtime_error("ファイル " + db::pathText(path) + " は開けません");
}

std::runtime_error CannotCreate(const std::filesystem::path& path) {
    return std::runtime_error("ファイル " + db::pathText(path) + " を作成できません");
}

std::runtime_error WriteFailed() { return std::runtime_error("ストリームへの書き込みエラー"); }

// An existing file that nobody may write to. Replacing it by a rename would succeed on
// POSIX systems, but the operator asked for a read-only file to stay as it is.
bool IsReadOnlyFile(const std::filesystem::path& path) {
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) return false;
    using std::filesystem::perms;
    return (status.permissions() &
            (perms::owner_write | perms::group_write | perms::others_write)) == perms::none;
}

}  // namespace

ListFileStore::Entries ListFileStore::Load(const std::filesystem::path& path) {
    std::string content;
    try {
        // A file another program still writes (a half-written export) is refused.
        const std::unique_ptr<db::File> file =
            db::FileSystem::current().open(path, db::FileSystem::Mode::ReadDenyWrite);
        // Read to the end as it is now; the size is only a first guess.
        constexpr std::size_t kChunk = 1 << 16;
        for (;;) {
            const std::size_t at = content.size();
            content.resize(at + kChunk);
            const std::size_t n = file->readInto(at, content.data() + at, kChunk);
            content.resize(at + n);
            if (n < kChunk) break;
        }
    } catch (const db::DbError&) {
        throw CannotOpen(path);
    }
    return idlist::BookIdListFile::Parse(ListFileText::ToAnsi(std::move(content), path));
}

void ListFileStore::Save(const std::filesystem::path& path, const Entries& entries) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec) || IsReadOnlyFile(path)) throw CannotCreate(path);
    db::FileSystem& fs = db::FileSystem::current();
    std::filesystem::path temporary = path;
    temporary += ".vessaro-new";
    const std::string content = idlist::BookIdListFile::Format(entries);

    std::unique_ptr<db::File> file;
    try {
        file = fs.create(temporary);
    } catch (const db::DbError&) {
        throw CannotCreate(path);
    }
    try {
        file->writeAt(0, db::BytesView(content.data(), content.size()));
        file->sync();
    } catch (const db::DbError&) {
        file.reset();
        fs.remove(temporary);
        throw WriteFailed();
    }
    file.reset();
    try {
        fs.replace(temporary, path);
    } catch (const db::DbError&) {
        fs.remove(temporary);
        throw CannotCreate(path);
    }
    // The new name is durable too; a failure here leaves the complete file in place, so it is
    // reported as the write error it is.
    try {
        fs.syncFolder(path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path());
    } catch (const db::DbError&) {
        throw WriteFailed();
    }
}

}  // namespace window
