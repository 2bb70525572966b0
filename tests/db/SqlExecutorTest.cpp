#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "DbError.h"
#include "DbfBuilder.h"
#include "ExpectError.h"
#include "File.h"
#include "ForwardingFile.h"
#include "ScopedFileSystem.h"
#include "SqlExecutor.h"
#include "SqlParser.h"

namespace {

using db::SqlExecutor;
using db::SqlParser;
using testsupport::Cell;
using testsupport::DbfBuilder;
using testsupport::TempDir;

// MASTER.DBF with a book ID column, a title and a number; records in this order.
DbfBuilder master() {
    DbfBuilder b(0x03, {{"MS_BOOKID", 'C', 13}, {"MS_SYOMEI", 'C', 20}, {"MS_KINGAKU", 'N', 8, 0}});
    b.record({"A001", "one", "100"});                                                     // 1
    b.record({"a001", "lower case", "1"});                                                // 2
    b.record({"A002", "two", "2"});                                                       // 3
    b.record({Cell::null(), "blank id", "3"});                                            // 4
    b.record({"A003", "deleted", "4"}, true);                                             // 5
    b.record({" A004", "leading blank", "5"});                                            // 6
    b.record({Cell::raw(std::string("A005\0\0\0\0\0\0\0\0\0", 13)), "nul padded", "6"});  // 7
    b.record(
        {"\x95\x5C"
         "01",
         "cp932 id", "7"});                // 8
    b.record({"A002", "two again", "8"});  // 9
    return b;
}

std::vector<std::uint32_t> recnos(const db::ResultSet& result) {
    std::vector<std::uint32_t> out;
    for (const auto& row : result.rows) out.push_back(row.recno);
    return out;
}

std::string messageOf(const std::function<void()>& run) {
    return testsupport::messageOf<db::DbError>(run);
}

class SqlExecutorTest : public testing::Test {
  protected:
    void SetUp() override { master().write(dir / "MASTER.DBF"); }

    db::ResultSet select(const std::string& inList) {
        return SqlExecutor(dir.path())
            .select(
                SqlParser::parse("SELECT * FROM 'MASTER.DBF' WHERE MS_BOOKID IN (" + inList + ")"));
    }
    std::uint32_t remove(const std::string& inList, const db::DeleteGuard* guard = nullptr) {
        return SqlExecutor(dir.path())
            .remove(
                SqlParser::parse("DELETE FROM 'MASTER.DBF' WHERE MS_BOOKID IN (" + inList + ")"),
                guard)
            .marked;
    }
    // The delete flag of every record in the file, as a string of ' ' and '*'.
    std::string flags() {
        std::string bytes = testsupport::readFileBytes(dir / "MASTER.DBF");
        auto header = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9])
                                                                 << 8;
        auto length = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11])
                                                                  << 8;
        std::string out;
        for (std::size_t pos = header; pos + length <= bytes.size(); pos += length)
            out += bytes[pos];
        return out;
    }

    TempDir dir;
};

TEST_F(SqlExecutorTest, SelectMatchesByTrimmedBytesCaseSensitively) {
    struct Case {
        std::string inList;
        std::vector<std::uint32_t> expected;
    };
    const std::vector<Case> cases = {
        {"'A001'", {1}},
        {"'A001   '", {1}},  // trailing blanks of the literal ignored
        {"'a001'", {2}},     // case-sensitive
        {"'A00'", {}},       // no prefix match
        {"'A004'", {}},      // leading blanks are data
        {"' A004'", {6}},
        {"'A005'", {7}},  // NUL padding of the column ignored
        {"'\x95\x5C"
         "01'",
         {8}},           // cp932 bytes compared as bytes
        {"'A003'", {}},  // deleted records are invisible
        {"''", {}},      // an empty literal never matches a blank column
        {"'   '", {}},
        {"'A002','A001','A002'", {1, 3, 9}},  // duplicates: each record once, table order
        {"'NONE'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inList);
        db::ResultSet result = select(c.inList);
        EXPECT_EQ(recnos(result), c.expected);
        ASSERT_NE(result.table, nullptr);
    }
}

TEST_F(SqlExecutorTest, SelectKeepsRecordBytesAndAnOpenTable) {
    db::ResultSet result = select("'A002'");
    ASSERT_EQ(result.rows.size(), 2u);
    EXPECT_EQ(result.rows[0].record[0], ' ');
    EXPECT_EQ(result.rows[0].record.substr(1, 13), "A002         ");
    db::Value title = result.table->decode(1, result.rows[1].record);
    EXPECT_EQ(std::get<db::Text>(title).bytes, "two again");
    // The whole record as it is in the file.
    std::string file = testsupport::readFileBytes(dir / "MASTER.DBF");
    EXPECT_NE(file.find(result.rows[1].record), std::string::npos);
}

TEST_F(SqlExecutorTest, ColumnNameIsCaseInsensitive) {
    auto result =
        SqlExecutor(dir.path())
            .select(SqlParser::parse("SELECT * FROM 'master.dbf' WHERE ms_bookid IN ('A001')"));
    EXPECT_EQ(recnos(result), std::vector<std::uint32_t>{1});
}

TEST_F(SqlExecutorTest, RefusesMissingTableColumnOrNonCharacterColumn) {
    SqlExecutor executor(dir.path());
    std::string missingColumn = messageOf([&] {
        executor.select(SqlParser::parse("SELECT * FROM 'MASTER.DBF' WHERE MS_NOPE IN ('A')"));
    });
    EXPECT_NE(missingColumn.find("表 MASTER.DBF に列 MS_NOPE がありません"), std::string::npos)
        << missingColumn;

    std::string numeric = messageOf([&] {
        executor.remove(SqlParser::parse("DELETE FROM 'MASTER.DBF' WHERE MS_KINGAKU IN ('100')"));
    });
    EXPECT_NE(numeric.find("MS_KINGAKU"), std::string::npos) << numeric;
    EXPECT_NE(numeric.find("型 N"), std::string::npos) << numeric;

    std::string missingTable = messageOf([&] {
        executor.select(SqlParser::parse("SELECT * FROM 'NOTHERE.DBF' WHERE MS_BOOKID IN ('A')"));
    });
    EXPECT_NE(missingTable.find("NOTHERE.DBF"), std::string::npos) << missingTable;

    std::string wrongKind = messageOf([&] {
        executor.remove(SqlParser::parse("SELECT * FROM 'MASTER.DBF' WHERE MS_BOOKID IN ('A001')"));
    });
    EXPECT_NE(wrongKind.find("DELETE ではありません"), std::string::npos) << wrongKind;
    EXPECT_EQ(flags(), "    *    ");  // nothing was marked by any of these
}

TEST_F(SqlExecutorTest, RemoveMarksEveryMatchingLiveRecordOnly) {
    const std::string before = testsupport::readFileBytes(dir / "MASTER.DBF");
    EXPECT_EQ(remove("'A002','A003','a001','','A005','A002'"), 4u);
    EXPECT_EQ(flags(), " ** * * *");
    // Nothing but delete flags changed: same size, same header, same field bytes.
    const std::string after = testsupport::readFileBytes(dir / "MASTER.DBF");
    ASSERT_EQ(after.size(), before.size());
    std::size_t changed = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i] != before[i]) {
            EXPECT_EQ(after[i], '*') << "byte " << i;
            ++changed;
        }
    }
    EXPECT_EQ(changed, 4u);
    // Running it again finds nothing left to delete.
    EXPECT_EQ(remove("'A002','A003','a001','','A005','A002'"), 0u);
}

// The guard keeps the delete to what was read: a record with a listed ID added since,
// or a selected record changed since, survives.
TEST_F(SqlExecutorTest, GuardRestrictsDeleteToRecordsReadUnchanged) {
    db::ResultSet selected = select("'A001','A002'");
    ASSERT_EQ(recnos(selected), (std::vector<std::uint32_t>{1, 3, 9}));
    db::DeleteGuard guard;
    for (const auto& row : selected.rows)
        guard.push_back({row.recno, db::DbfTable::contentHash(row.record)});
    // Listed and in the guard, but changed since.
    guard.push_back({2, db::DbfTable::contentHash("not the bytes of record 2")});

    // Another program changes record 9's title and appends another A001.
    DbfBuilder changed = master();
    changed.record({"A001", "added later", "10"});  // 10
    std::string bytes = changed.tableBytes();
    std::size_t title = bytes.find("two again");
    ASSERT_NE(title, std::string::npos);
    bytes.replace(title, 9, "TWO AGAIN");
    testsupport::writeFileBytes(dir / "MASTER.DBF", bytes);

    EXPECT_EQ(remove("'A001','A002','a001'", &guard), 2u);
    EXPECT_EQ(flags(), "* * *     ");  // records 1 and 3 only; 2, 9 and 10 stay
}

TEST_F(SqlExecutorTest, GuardSkipsRecordsGoneOrDeletedSinceTheRead) {
    db::ResultSet selected = select("'A001','A002'");
    db::DeleteGuard guard;
    for (const auto& row : selected.rows)
        guard.push_back({row.recno, db::DbfTable::contentHash(row.record)});
    guard.push_back({500, guard[0].hash});  // past the end of the table
    EXPECT_EQ(remove("'A002'"), 2u);        // someone else deleted both A002 records
    EXPECT_EQ(remove("'A001','A002'", &guard), 1u);
    EXPECT_EQ(flags(), "* * *   *");
}

// Stands in for another program: when the delete takes the lock of record `recno` (alone
// or in a range of record locks), the record's bytes at `at` are overwritten first, so the delete
// finds the record changed since its scan. Wraps the file system current when it is made.
class ChangeOnRecordLock : public db::FileSystem {
  public:
    ChangeOnRecordLock(std::uint32_t recno, std::uint64_t at, std::string bytes)
        : real_(db::FileSystem::current()),
          lockOffset_(0xEFFFFFFEull - recno),
          at_(at),
          bytes_(std::move(bytes)) {}

    std::unique_ptr<db::File> open(const std::filesystem::path& path, Mode mode) override {
        return std::make_unique<Hooked>(real_.open(path, mode), *this);
    }
    int fired = 0;

  private:
    class Hooked : public testsupport::ForwardingFile {
      public:
        Hooked(std::unique_ptr<db::File> file, ChangeOnRecordLock& owner)
            : ForwardingFile(std::move(file)), owner_(owner) {}
        bool tryLock(std::uint64_t offset, std::uint64_t length) override {
            const bool covers =
                offset <= owner_.lockOffset_ && owner_.lockOffset_ - offset < length;
            if (covers && owner_.fired++ == 0) {
                inner().writeAt(owner_.at_, owner_.bytes_);
            }
            return inner().tryLock(offset, length);
        }

      private:
        ChangeOnRecordLock& owner_;
    };

    db::FileSystem& real_;
    std::uint64_t lockOffset_;
    std::uint64_t at_;
    std::string bytes_;
};

// Record 3 (A002) is changed between the scan and its mark: a record that still
// matches is deleted, one whose ID no longer matches is left alone.
TEST_F(SqlExecutorTest, RecordChangedAfterTheScanIsJudgedAgain) {
    const std::string file = testsupport::readFileBytes(dir / "MASTER.DBF");
    const std::size_t record3 = file.find("A002");
    ASSERT_NE(record3, std::string::npos);
    struct Case {
        const char* what;
        std::size_t at;
        std::string bytes;
        std::uint32_t expectedCount;
        std::string expectedFlags;
    };
    const Case cases[] = {
        {"title changed", record3 + 13, "TWO", 2, "  * *   *"},
        {"ID changed", record3, "B002", 1, "    *   *"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFileBytes(dir / "MASTER.DBF", file);
        ChangeOnRecordLock other(3, c.at, c.bytes);
        testsupport::ScopedFileSystem use(other);
        EXPECT_EQ(remove("'A002'"), c.expectedCount);
        EXPECT_GE(other.fired, 1);
        EXPECT_EQ(flags(), c.expectedFlags);
    }
}

// A delete flag that is neither blank nor '*' is damage (a record written over, or records
// read some bytes off): the select and the delete refuse it, naming the table and the
// record, before anything is marked. The scan judges every record it reads, listed or not;
// the delete judges a record again as it reads it under its lock.
TEST_F(SqlExecutorTest, ADamagedDeleteFlagIsRefusedBeforeAnythingIsMarked) {
    const std::string file = testsupport::readFileBytes(dir / "MASTER.DBF");
    const std::size_t flag3 = file.find("A002") - 1;
    const std::string refused =
        "表 MASTER.DBF は壊れています: レコード 3 の削除フラグ 0x00 は空白でも * でもありません";
    std::string damaged = file;
    damaged[flag3] = '\0';
    const struct {
        const char* what;
        std::function<void()> run;
    } cases[] = {
        {"select of another record", [&] { select("'A001'"); }},
        {"select of the record", [&] { select("'A002'"); }},
        {"delete of the record", [&] { remove("'A002','A001'"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::writeFileBytes(dir / "MASTER.DBF", damaged);
        testsupport::expectThrowsWith(c.run, refused);
        EXPECT_EQ(testsupport::readFileBytes(dir / "MASTER.DBF"), damaged);
    }

    // Damaged by another program after the select, as the delete takes the record's lock.
    testsupport::writeFileBytes(dir / "MASTER.DBF", file);
    db::ResultSet selected = select("'A002'");
    ASSERT_EQ(recnos(selected), (std::vector<std::uint32_t>{3, 9}));
    db::DeleteGuard guard;
    for (const auto& row : selected.rows)
        guard.push_back({row.recno, db::DbfTable::contentHash(row.record)});
    ChangeOnRecordLock other(3, flag3, std::string(1, '\0'));
    testsupport::ScopedFileSystem use(other);
    testsupport::expectThrowsWith([&] { remove("'A002'", &guard); }, refused);
    EXPECT_EQ(testsupport::readFileBytes(dir / "MASTER.DBF"), damaged);
}

}  // namespace
