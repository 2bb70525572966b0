// The two-worker scan must give exactly what one sequential pass would: the kept
// records in record order, stopping where the visit stops, where the file ends early
// or at a failed read (after visiting every record before it).

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "DbError.h"
#include "ExpectError.h"
#include "File.h"
#include "ParallelScan.h"

namespace {

constexpr std::size_t kRecordLength = 7;
constexpr std::uint64_t kStart = 5;  // a header before the records

// A file in memory whose reads fail from a given offset on.
class MemoryFile : public db::File {
  public:
    MemoryFile(std::string bytes, std::optional<std::uint64_t> failFrom)
        : bytes_(std::move(bytes)), failFrom_(failFrom) {}
    db::Bytes readAt(std::uint64_t offset, std::size_t n) override {
        db::Bytes out(n, '\0');
        out.resize(readInto(offset, out.data(), n));
        return out;
    }
    std::size_t readInto(std::uint64_t offset, char* data, std::size_t n) override {
        if (failFrom_ && offset + n > *failFrom_) throw db::DbError("読めません (試験)");
        if (offset >= bytes_.size()) return 0;
        const std::size_t got = std::min<std::size_t>(n, bytes_.size() - offset);
        std::copy_n(bytes_.data() + offset, got, data);
        return got;
    }
    void writeAt(std::uint64_t, db::BytesView) override {}
    std::uint64_t size() override { return bytes_.size(); }
    void sync() override {}
    bool tryLock(std::uint64_t, std::uint64_t) override { return true; }
    void unlock(std::uint64_t, std::uint64_t) override {}
    const std::filesystem::path& path() const override { return path_; }

  private:
    std::string bytes_;
    std::optional<std::uint64_t> failFrom_;
    std::filesystem::path path_ = "T.DBF";
};

// Records "r000001" ... as file bytes after kStart header bytes; `records` may be
// fractional through `extra` trailing bytes of a cut record.
std::string fileOf(std::uint32_t records, std::size_t extra = 0) {
    std::string bytes(kStart, 'H');
    for (std::uint32_t r = 1; r <= records; ++r) {
        std::string rec = std::to_string(r);
        bytes += "r" + std::string(6 - rec.size(), '0') + rec;
    }
    return bytes + std::string(extra, 'x');
}

struct Visited {
    std::vector<std::uint32_t> recnos;
    bool bytesRight = true;
};

TEST(ParallelScan, VisitsWhatOneSequentialPassWould) {
    struct Case {
        const char* name;
        std::uint32_t count;   // records the header claims
        std::uint32_t inFile;  // whole records in the file
        std::uint32_t perBlock;
        bool filterEveryThird;    // else no filter
        std::uint32_t stopAfter;  // visit returns false at this record (0: never)
        std::optional<std::uint64_t> failFrom;
        std::uint32_t expectLast;  // last record visited
        const char* expectError;   // null: none
    };
    const std::uint64_t block37 = kStart + 37ull * 10 * kRecordLength;
    const Case cases[] = {
        {"many blocks, filtered", 1000, 1000, 10, true, 0, std::nullopt, 999, nullptr},
        {"many blocks, all", 1000, 1000, 10, false, 0, std::nullopt, 1000, nullptr},
        {"a record a block: many hand-overs", 3000, 3000, 1, true, 0, std::nullopt, 3000, nullptr},
        {"one block, no threads", 8, 8, 10, false, 0, std::nullopt, 8, nullptr},
        {"visit stops", 1000, 1000, 10, false, 555, std::nullopt, 555, nullptr},
        {"file shorter than the count", 1000, 555, 10, false, 0, std::nullopt, 555, nullptr},
        {"read fails in block 37", 1000, 1000, 10, true, 0, block37, 369, "読めません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryFile file(fileOf(c.inFile, c.inFile < c.count ? 3 : 0), c.failFrom);
        db::ParallelScan::Filter filter;
        if (c.filterEveryThird) {
            filter = [](std::uint32_t recno, db::BytesView) { return recno % 3 == 0; };
        }
        Visited v;
        auto run = [&] {
            db::ParallelScan scan(file, kStart, c.count, kRecordLength, c.perBlock, filter);
            scan.run([&](std::uint32_t recno, db::BytesView record) {
                v.recnos.push_back(recno);
                const std::string digits = std::to_string(recno);
                if (record != "r" + std::string(6 - digits.size(), '0') + digits) {
                    v.bytesRight = false;
                }
                return recno != c.stopAfter;
            });
        };
        if (c.expectError != nullptr) {
            testsupport::expectThrowsWith(run, c.expectError);
        } else {
            run();
        }
        std::vector<std::uint32_t> expected;
        for (std::uint32_t r = 1; r <= c.expectLast; ++r) {
            if (!c.filterEveryThird || r % 3 == 0) expected.push_back(r);
        }
        EXPECT_EQ(v.recnos, expected);
        EXPECT_TRUE(v.bytesRight);
    }
}

}  // namespace
