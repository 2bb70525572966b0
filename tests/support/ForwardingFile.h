#pragma once
// A File that passes every call on to another one. Test file systems derive from it and
// override only the calls they watch or break.

#include <memory>

#include "File.h"

namespace testsupport {

class ForwardingFile : public db::File {
  public:
    explicit ForwardingFile(std::unique_ptr<db::File> inner) : inner_(std::move(inner)) {}
    db::Bytes readAt(std::uint64_t o, std::size_t n) override { return inner_->readAt(o, n); }
    std::size_t readInto(std::uint64_t o, char* data, std::size_t n) override {
        return inner_->readInto(o, data, n);
    }
    void writeAt(std::uint64_t o, db::BytesView d) override { inner_->writeAt(o, d); }
    std::uint64_t size() override { return inner_->size(); }
    void sync() override { inner_->sync(); }
    void startWriteback(std::uint64_t o, std::uint64_t l) override { inner_->startWriteback(o, l); }
    bool tryLock(std::uint64_t o, std::uint64_t l) override { return inner_->tryLock(o, l); }
    void unlock(std::uint64_t o, std::uint64_t l) override { inner_->unlock(o, l); }
    const std::filesystem::path& path() const override { return inner_->path(); }

  protected:
    db::File& inner() { return *inner_; }

  private:
    std::unique_ptr<db::File> inner_;
};

}  // namespace testsupport
