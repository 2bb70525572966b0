#include "CrashFileSystem.h"

#include <algorithm>
#include <random>
#include <system_error>
#include <utility>

#include "DbError.h"
#include "ForwardingFile.h"

namespace testsupport {

namespace {

using std::filesystem::path;

// The unit a disk writes whole: a torn write keeps some of these and loses the others.
constexpr std::uint64_t kSector = 512;

struct PendingWrite {
    std::uint64_t offset;
    db::Bytes data;
};

// One spelling per file, so that "dir/T.DBF" and "dir/./T.DBF" are the same name.
path keyOf(const path& p) {
    path key = std::filesystem::absolute(p).lexically_normal();
    if (!key.has_filename() && key.has_parent_path()) key = key.parent_path();  // "dir/"
    return key;
}

// Writes data into content at offset, growing it (with zeros up to offset) as needed.
void put(db::Bytes& content, std::uint64_t offset, db::BytesView data) {
    if (content.size() < offset + data.size()) content.resize(offset + data.size(), '\0');
    std::copy(data.begin(), data.end(), content.begin() + static_cast<std::ptrdiff_t>(offset));
}

}  // namespace

struct CrashFileSystem::Node {
    db::Bytes durable;
    std::vector<PendingWrite> pending;  // in the order they were made
};

struct CrashFileSystem::FolderOp {
    path from;  // the name it takes away; empty for a create
    path to;    // the name it gives node; empty for a remove
    std::shared_ptr<Node> node;

    void applyTo(Names& names) const {
        if (!from.empty()) names[from] = nullptr;
        if (!to.empty()) names[to] = node;
    }
    bool touches(const path& folder) const {
        return (!from.empty() && from.parent_path() == folder) ||
               (!to.empty() && to.parent_path() == folder);
    }
};

// A real file of the test's folder, opened through the crash file system: reads, size and
// locks go to it; writes go to it and are recorded as pending for its identity.
class CrashFileSystem::Handle : public ForwardingFile {
  public:
    Handle(CrashFileSystem& fs, std::unique_ptr<db::File> inner, std::shared_ptr<Node> node)
        : ForwardingFile(std::move(inner)), fs_(fs), node_(std::move(node)), run_(fs.run_) {}

    db::Bytes readAt(std::uint64_t offset, std::size_t n) override {
        fs_.checkAlive(run_);
        return ForwardingFile::readAt(offset, n);
    }
    std::size_t readInto(std::uint64_t offset, char* data, std::size_t n) override {
        fs_.checkAlive(run_);
        return ForwardingFile::readInto(offset, data, n);
    }
    void writeAt(std::uint64_t offset, db::BytesView data) override {
        fs_.checkAlive(run_);
        ForwardingFile::writeAt(offset, data);
        fs_.written(*node_, offset, data);
    }
    std::uint64_t size() override {
        fs_.checkAlive(run_);
        return ForwardingFile::size();
    }
    // Durability is what this file system models, so the real file is not synced.
    void sync() override {
        fs_.checkAlive(run_);
        fs_.synced(*node_);
    }
    bool tryLock(std::uint64_t offset, std::uint64_t length) override {
        fs_.checkAlive(run_);
        return ForwardingFile::tryLock(offset, length);
    }
    // Cleanup after a power failure must not throw again; the lock went with the process.
    void unlock(std::uint64_t offset, std::uint64_t length) override {
        if (!fs_.crashed_ && run_ == fs_.run_) ForwardingFile::unlock(offset, length);
    }

  private:
    CrashFileSystem& fs_;
    std::shared_ptr<Node> node_;
    std::uint64_t run_;  // the run it was opened in; stale once settle() has started another
};

CrashFileSystem::CrashFileSystem() = default;

CrashFileSystem::~CrashFileSystem() = default;

std::unique_ptr<db::File> CrashFileSystem::open(const path& p, Mode mode) {
    checkAlive(run_);
    std::lock_guard lock(mutex_);
    std::shared_ptr<Node> node = touch(keyOf(p));
    std::unique_ptr<db::File> inner = system().open(p, mode);
    if (!node) throw std::logic_error(p.string() + " appeared behind the crash file system");
    return std::make_unique<Handle>(*this, std::move(inner), std::move(node));
}

std::unique_ptr<db::File> CrashFileSystem::create(const path& p) {
    checkAlive(run_);
    std::lock_guard lock(mutex_);
    const path key = keyOf(p);
    touch(key);
    // A new file rather than the old one emptied, as the model has it: handles still open
    // on the old file keep writing to that one.
    system().remove(p);
    auto node = std::make_shared<Node>();
    auto handle = std::make_unique<Handle>(*this, system().create(p), node);
    recordFolderOp({{}, key, node});
    return handle;
}

void CrashFileSystem::replace(const path& from, const path& to) {
    checkAlive(run_);
    std::lock_guard lock(mutex_);
    const path fromKey = keyOf(from), toKey = keyOf(to);
    touch(fromKey);
    touch(toKey);
    system().replace(from, to);
    recordFolderOp({fromKey, toKey, names_[fromKey]});
}

void CrashFileSystem::remove(const path& p) {
    checkAlive(run_);
    std::lock_guard lock(mutex_);
    const path key = keyOf(p);
    touch(key);
    system().remove(p);
    recordFolderOp({key, {}, nullptr});
}

// Makes durable the pending changes of this folder's entries, in the order they were made.
void CrashFileSystem::syncFolder(const path& folder) {
    checkAlive(run_);
    std::lock_guard lock(mutex_);
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw db::DbError("フォルダ " + folder.string() +
                          " を書き出せません: フォルダがありません");
    if (countEvent()) powerFails();
    const path key = keyOf(folder);
    std::vector<FolderOp> others;
    for (FolderOp& op : pendingOps_) {
        if (op.touches(key))
            op.applyTo(durableNames_);
        else
            others.push_back(std::move(op));
    }
    pendingOps_ = std::move(others);
}

std::uint64_t CrashFileSystem::freeSpace(const path& folder) {
    checkAlive(run_);
    std::lock_guard lock(mutex_);
    return freeSpace_ ? *freeSpace_ : system().freeSpace(folder);
}

void CrashFileSystem::crashAt(std::uint64_t n) {
    std::lock_guard lock(mutex_);
    crashAt_ = n;
}

std::uint64_t CrashFileSystem::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

void CrashFileSystem::setFreeSpace(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(mutex_);
    freeSpace_ = bytes;
}

void CrashFileSystem::settle(Outcome outcome, std::uint64_t seed) {
    std::lock_guard lock(mutex_);
    std::mt19937_64 random(seed);
    auto upTo = [&](std::uint64_t n) {  // 0..n, each equally likely
        return std::uniform_int_distribution<std::uint64_t>(0, n)(random);
    };

    std::uint64_t keptOps = 0;
    if (outcome == Outcome::AllKept) keptOps = pendingOps_.size();
    if (outcome == Outcome::Torn) keptOps = upTo(pendingOps_.size());
    Names names = durableNames_;
    for (std::uint64_t i = 0; i < keptOps; ++i) pendingOps_[i].applyTo(names);

    enum Fate : std::uint64_t { Dropped, Kept, Torn };
    for (const auto& [name, node] : names) {
        if (!node) {
            system().remove(name);
            continue;
        }
        // Nothing to change when the real file already is this file, wholly durable.
        if (node == names_[name] && node->pending.empty()) continue;
        db::Bytes content = node->durable;
        for (const PendingWrite& w : node->pending) {
            const std::uint64_t fate = outcome == Outcome::AllLost   ? Dropped
                                       : outcome == Outcome::AllKept ? Kept
                                                                     : upTo(2);
            if (fate == Kept) put(content, w.offset, w.data);
            if (fate != Torn) continue;
            const std::uint64_t end = w.offset + w.data.size();
            for (std::uint64_t sector = w.offset / kSector; sector * kSector < end; ++sector) {
                if (upTo(1) == 0) continue;
                const std::uint64_t from = std::max(w.offset, sector * kSector);
                const std::uint64_t to = std::min(end, (sector + 1) * kSector);
                put(content, from, db::BytesView(w.data).substr(from - w.offset, to - from));
            }
        }
        system().create(name)->writeAt(0, content);
    }

    durableNames_.clear();
    names_.clear();
    pendingOps_.clear();
    events_ = 0;
    crashAt_ = 0;
    crashed_ = false;
    ++run_;
}

// The file key names now, first taking its content (or its absence) as durable when this
// file system has not seen the name before.
std::shared_ptr<CrashFileSystem::Node> CrashFileSystem::touch(const path& key) {
    auto [durable, fresh] = durableNames_.try_emplace(key);
    if (fresh) {
        std::error_code ec;
        if (std::filesystem::is_regular_file(key, ec)) {
            auto file = system().open(key, Mode::Read);
            durable->second = std::make_shared<Node>(Node{file->readAt(0, file->size()), {}});
        }
        names_[key] = durable->second;
    }
    return names_[key];
}

void CrashFileSystem::checkAlive(std::uint64_t run) const {
    if (crashed_ || run != run_) throw PowerFailure();
}

bool CrashFileSystem::countEvent() { return ++events_ == crashAt_; }

void CrashFileSystem::powerFails() {
    crashed_ = true;
    throw PowerFailure();
}

void CrashFileSystem::recordFolderOp(FolderOp op) {
    op.applyTo(names_);
    pendingOps_.push_back(std::move(op));
    if (countEvent()) powerFails();
}

void CrashFileSystem::written(Node& node, std::uint64_t offset, db::BytesView data) {
    std::lock_guard lock(mutex_);
    node.pending.push_back({offset, db::Bytes(data)});
    if (countEvent()) powerFails();
}

void CrashFileSystem::synced(Node& node) {
    std::lock_guard lock(mutex_);
    if (countEvent()) powerFails();
    for (const PendingWrite& w : node.pending) put(node.durable, w.offset, w.data);
    node.pending.clear();
}

}  // namespace testsupport
