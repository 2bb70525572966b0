#include "RunLock.h"

#include "DbError.h"
#include "FileLookup.h"
#include "PathText.h"

RunLock::RunLock(const std::filesystem::path& folder) {
    const auto master = db::FileLookup::find(folder, "MASTER.DBF");
    if (!master)
        throw db::DbError("表 MASTER.DBF が見つかりません (フォルダ " + db::pathText(folder) + ")");
    file_ = db::FileSystem::current().open(*master, db::FileSystem::Mode::ReadWrite);
    lock_.emplace(*file_, kOffset, 1,
                  "原簿 " + db::pathText(master->filename()) +
                      " では他の除籍処理が実行中です。終わってからもう一度実行してください");
}

RunLock::~RunLock() { lock_.reset(); }
