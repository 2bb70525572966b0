#include "CreatedFileSizes.h"

#include <algorithm>

#include "ForwardingFile.h"

namespace testsupport {

class CreatedFileSizes::Sized : public ForwardingFile {
  public:
    Sized(std::unique_ptr<db::File> file, CreatedFileSizes& sizes, std::uint64_t creation)
        : ForwardingFile(std::move(file)), sizes_(sizes), creation_(creation) {}
    void writeAt(std::uint64_t o, db::BytesView d) override {
        ForwardingFile::writeAt(o, d);
        sizes_.grew(creation_, o + d.size());
    }

  private:
    CreatedFileSizes& sizes_;
    std::uint64_t creation_;
};

std::unique_ptr<db::File> CreatedFileSizes::open(const std::filesystem::path& path, Mode mode) {
    return system().open(path, mode);
}

std::unique_ptr<db::File> CreatedFileSizes::create(const std::filesystem::path& path) {
    std::unique_ptr<db::File> file = system().create(path);
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::uint64_t creation = next_++;
    created_[creation] = {path.filename().string(), 0};
    return std::make_unique<Sized>(std::move(file), *this, creation);
}

void CreatedFileSizes::grew(std::uint64_t creation, std::uint64_t size) {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::uint64_t& largest = created_[creation].second;
    largest = std::max(largest, size);
}

std::uint64_t CreatedFileSizes::total(const std::string& prefix) const {
    const std::lock_guard<std::mutex> hold(mutex_);
    std::uint64_t sum = 0;
    for (const auto& [creation, file] : created_)
        if (file.first.compare(0, prefix.size(), prefix) == 0) sum += file.second;
    return sum;
}

}  // namespace testsupport
