#pragma once
// A file system on which every write to files of one name fails with a DbError naming the
// file ("ファイル <name> に書き込めません"); everything else goes to the system's. For a run
// that must fail at one table's first write, after what it wrote to the others.

#include <filesystem>
#include <memory>
#include <string>

#include "File.h"

namespace testsupport {

class WritesRefused : public db::FileSystem {
  public:
    // Files named fileName (compared as given, in any folder) take no write.
    explicit WritesRefused(std::string fileName) : fileName_(std::move(fileName)) {}

    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override;

  private:
    std::string fileName_;
};

}  // namespace testsupport
