#pragma once
// The rows a SELECT found: for each matching live record its number, in table order, with
// the table kept open to read and decode them (memo content is read when a value is
// decoded). The records' bytes are kept as read while they take at most the work memory
// (WorkMemory); a larger selection keeps only each record's number and the hash of its bytes, and
// its records are read again when they are visited (TQuery), each checked against the bytes it had
// when selected. Memory then grows with the number of rows, not with their size.

#include <cstdint>
#include <memory>
#include <vector>

#include "ByteArena.h"
#include "Bytes.h"
#include "DbfTable.h"
#include "WorkMemory.h"

namespace db {

struct ResultRow {
    std::uint32_t recno = 0;
    BytesView record;  // the record's bytes as read, delete flag included; empty when not kept
};

// A deleted record whose IN column matched: not a row, but seen by the same reads.
struct DeletedMatch {
    std::uint32_t recno = 0;
    Bytes value;   // its IN column's value, as the match compared it
    Bytes record;  // its bytes as read, delete flag included (a reinstate compares them)
};

struct ResultSet {
    std::shared_ptr<DbfTable> table;
    std::vector<ResultRow> rows;
    // The deleted records the condition matched among those the select read, in table order:
    // every one when the table is scanned or searched through a tag that keeps one key per
    // record; through a unique tag only those its keys name.
    std::vector<DeletedMatch> deleted;
    std::unique_ptr<ByteArena> bytes = std::make_unique<ByteArena>();  // the kept records
    // When the records are not kept: DbfTable::contentHash() of each row's record as read.
    std::vector<std::uint64_t> hashes;

    // Whether rows hold the records' bytes.
    bool bytesKept() const { return bytes != nullptr; }
    // Adds a row for record recno, read as record.
    void add(std::uint32_t recno, BytesView record) {
        if (bytes && keptBytes_ + record.size() > WorkMemory::bytes()) stopKeeping();
        if (bytes) {
            keptBytes_ += record.size();
            rows.push_back({recno, bytes->keep(record)});
        } else {
            rows.push_back({recno, {}});
            hashes.push_back(DbfTable::contentHash(record));
        }
    }

  private:
    // Drops the kept records, keeping their hashes instead.
    void stopKeeping() {
        hashes.reserve(rows.size() * 2);
        for (ResultRow& row : rows) {
            hashes.push_back(DbfTable::contentHash(row.record));
            row.record = {};
        }
        bytes.reset();
    }
    std::size_t keptBytes_ = 0;
};

}  // namespace db
