#pragma once
// The register's journal of moves, VESSARO.JNL beside the tables: the master records
// whose copies a run is putting into JOSEKI.DBF, written and made durable before the
// first byte of those copies. A run that is interrupted after its copies reached the
// disk leaves the journal behind, and the next run learns from it which live master
// records already have their copy, so it marks them deleted instead of copying them
// again. The host system never reads it.
//
// Every entry is checked against the tables before it is believed (see pending()), so
// a journal that is missing, stale (its run finished) or damaged (refused whole by its
// checksum) can only say less, never cause a wrong move. Layout: docs/dbase-files.md.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "ByteArena.h"
#include "Bytes.h"

namespace db {
class DbfTable;
}

class MoveJournal {
  public:
    static constexpr const char* kFileName = "VESSARO.JNL";

    struct Entry {
        std::uint32_t masterRecno = 0;
        std::uint32_t josekiRecno = 0;  // where the copy goes in JOSEKI.DBF
        std::uint64_t masterHash = 0;   // recordHash() of the master record
        std::uint64_t copyHash = 0;     // copyHash() of the copy
    };

    // A master record that has its copy in JOSEKI.DBF and is still live and unchanged.
    struct Pending {
        Entry entry;
        db::BytesView record;  // the master record as it is now
    };

    // The journal of the register folder, for tables of these record lengths. A journal
    // written for other record lengths describes other tables and is taken as empty.
    MoveJournal(std::filesystem::path folder, std::uint16_t masterRecordLength,
                std::uint16_t josekiRecordLength);

    // The entries on the disk: none when the file is missing or damaged. Throws
    // db::DbError when it exists but cannot be read, or when the system cannot tell
    // whether it exists.
    std::vector<Entry> read() const;

    // The entries of read() that the tables confirm: the copy at josekiRecno is counted
    // in JOSEKI.DBF and has copyHash, and master record masterRecno is live and has
    // masterHash. The records' bytes are kept in arena.
    std::vector<Pending> pending(db::DbfTable& master, db::DbfTable& joseki,
                                 db::ByteArena& arena) const;

    // Replaces the journal by one holding entries, on the disk when it returns: written
    // to a file beside it, synced, renamed over it, the folder synced. With no entries
    // the journal is removed.
    void write(const std::vector<Entry>& entries) const;

    // A 64-bit hash of a master record's bytes after its delete flag.
    static std::uint64_t recordHash(db::BytesView record);
    // copyHash() of a copy made by DbfTable::encodeRecord(), whose memo pointers are
    // still blank, is recordHash(); of a copy read from JOSEKI.DBF, it is recordHash() of
    // the copy with its memo pointers blanked (they are only known once it is written).
    static std::uint64_t copyHash(db::BytesView record, const db::DbfTable& joseki);

  private:
    std::filesystem::path path() const { return folder_ / kFileName; }
    std::filesystem::path folder_;
    std::uint16_t masterRecordLength_;
    std::uint16_t josekiRecordLength_;
};
