// markDeletedAll over more records than one run of marks: each run's marks are handed to
// the disk (File::startWriteback, from a helper thread) while the next run is marked. The
// ThreadSanitizer leg runs this with the helper thread calling the file beside the writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "DbfBuilder.h"
#include "DbfTable.h"
#include "File.h"
#include "ForwardingFile.h"

namespace {

// Keeps, in order, the writeback ranges and syncs asked of its files, from any thread.
class WritebackLog : public db::FileSystem {
  public:
    struct Event {
        bool sync = false;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        class LoggedFile : public testsupport::ForwardingFile {
          public:
            LoggedFile(std::unique_ptr<db::File> f, WritebackLog& log)
                : ForwardingFile(std::move(f)), log_(log) {}
            void startWriteback(std::uint64_t o, std::uint64_t l) override {
                log_.add({false, o, l});
                inner().startWriteback(o, l);
            }
            void sync() override {
                log_.add({true, 0, 0});
                inner().sync();
            }

          private:
            WritebackLog& log_;
        };
        return std::make_unique<LoggedFile>(real_.open(path, mode), *this);
    }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }

  private:
    void add(const Event& e) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(e);
    }

    db::FileSystem& real_ = db::FileSystem::current();
    std::mutex mutex_;
    std::vector<Event> events_;
};

// Every record's delete flag is marked and lies in a range sent to the disk before the
// sync that makes the marks durable: none is left for the sync alone, also not the last
// record of a run nor those of the last, short run.
TEST(MarkDeletedWriteback, EveryMarkOfSeveralRunsIsSentBeforeTheSync) {
    constexpr std::uint32_t kRecords = 700;  // runs of 256 records: two whole, one short
    testsupport::TempDir dir;
    testsupport::DbfBuilder b(0x03, {{"A", 'C', 4}});
    for (std::uint32_t r = 1; r <= kRecords; ++r) b.record({std::to_string(r)});
    b.write(dir / "T.DBF");

    WritebackLog log;
    db::FileSystem::install(&log);
    struct Uninstall {
        ~Uninstall() { db::FileSystem::install(nullptr); }
    } uninstall;
    auto t = db::DbfTable::open(dir.path(), "T.DBF", db::DbfTable::Access::ReadWrite);
    std::vector<db::Bytes> seen;
    for (std::uint32_t r = 1; r <= kRecords; ++r) seen.push_back(t->readRecord(r));
    std::vector<std::pair<std::uint32_t, db::BytesView>> records;
    for (std::uint32_t r = 1; r <= kRecords; ++r) records.emplace_back(r, seen[r - 1]);

    using Outcome = db::DbfTable::MarkOutcome;
    EXPECT_EQ(t->markDeletedAll(records), std::vector<Outcome>(kRecords, Outcome::Marked));

    const std::vector<WritebackLog::Event> events = log.events();
    const auto lastSync = std::find_if(events.rbegin(), events.rend(),
                                       [](const WritebackLog::Event& e) { return e.sync; });
    ASSERT_NE(lastSync, events.rend()) << "the marks were never synced";
    const auto beforeSync = lastSync.base() - 1;
    std::vector<std::uint32_t> unsent;
    std::string flags;
    for (std::uint32_t r = 1; r <= kRecords; ++r) {
        const std::uint64_t flag =
            t->info().headerLength + static_cast<std::uint64_t>(r - 1) * t->info().recordLength;
        const bool sent = std::any_of(events.begin(), beforeSync, [&](const auto& e) {
            return !e.sync && flag >= e.offset && flag - e.offset < e.length;
        });
        if (!sent) unsent.push_back(r);
        flags += t->readRecord(r)[0];
    }
    EXPECT_EQ(unsent, std::vector<std::uint32_t>{});
    EXPECT_EQ(flags, std::string(kRecords, '*'));
}

}  // namespace
