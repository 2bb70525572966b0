#include "WritesRefused.h"

#include "DbError.h"
#include "ForwardingFile.h"

namespace testsupport {

namespace {

class RefusingFile : public ForwardingFile {
  public:
    using ForwardingFile::ForwardingFile;
    void writeAt(std::uint64_t, db::BytesView) override {
        throw db::DbError("ファイル " + path().filename().string() + " に書き込めません");
    }
};

}  // namespace

std::unique_ptr<db::File> WritesRefused::open(const std::filesystem::path& path, Mode mode) {
    auto file = db::FileSystem::system().open(path, mode);
    if (path.filename() != fileName_) return file;
    return std::make_unique<RefusingFile>(std::move(file));
}

}  // namespace testsupport
