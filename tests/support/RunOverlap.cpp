#include "RunOverlap.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <utility>

#include "ForwardingFile.h"

namespace testsupport {

namespace {

const char* const kWaited = "overlap-a-run-waited";
const char* const kEnded = "overlap-a-run-ended";

void raise(const std::filesystem::path& signal) { std::ofstream(signal).put('1'); }

bool raised(const std::filesystem::path& signal) {
    std::error_code ec;
    return std::filesystem::exists(signal, ec);
}

}  // namespace

// A file of the run: its first write, when it is the held file, waits for the signal.
class RunOverlap::Held : public ForwardingFile {
  public:
    Held(std::unique_ptr<db::File> inner, RunOverlap& overlap)
        : ForwardingFile(std::move(inner)), overlap_(overlap) {}

    void writeAt(std::uint64_t offset, db::BytesView data) override {
        if (path().filename() == overlap_.heldFile_ && !overlap_.held_.exchange(true))
            overlap_.holdFirstWrite();
        ForwardingFile::writeAt(offset, data);
    }

  private:
    RunOverlap& overlap_;
};

RunOverlap::RunOverlap(std::filesystem::path signalFolder, std::string heldFile)
    : signals_(std::move(signalFolder)),
      heldFile_(std::move(heldFile)),
      next_(db::FileSystem::current()),
      observer_([this] { raise(signals_ / kWaited); }) {}

void RunOverlap::runEnded() { raise(signals_ / kEnded); }

bool RunOverlap::aRunWaited(const std::filesystem::path& signalFolder) {
    return raised(signalFolder / kWaited);
}

void RunOverlap::holdFirstWrite() {
    // The other run may be another process: its signals can only be looked for.
    while (!raised(signals_ / kWaited) && !raised(signals_ / kEnded))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::unique_ptr<db::File> RunOverlap::watched(std::unique_ptr<db::File> file) {
    return std::make_unique<Held>(std::move(file), *this);
}

std::unique_ptr<db::File> RunOverlap::open(const std::filesystem::path& path, Mode mode) {
    return watched(next_.open(path, mode));
}

std::unique_ptr<db::File> RunOverlap::create(const std::filesystem::path& path) {
    return watched(next_.create(path));
}

void RunOverlap::replace(const std::filesystem::path& from, const std::filesystem::path& to) {
    next_.replace(from, to);
}

void RunOverlap::remove(const std::filesystem::path& path) { next_.remove(path); }

void RunOverlap::syncFolder(const std::filesystem::path& folder) { next_.syncFolder(folder); }

std::uint64_t RunOverlap::freeSpace(const std::filesystem::path& folder) {
    return next_.freeSpace(folder);
}

}  // namespace testsupport
