#pragma once
// The register's journal of moves, VESSARO.JNL beside the tables. It says two things:
// how far JOSEKI.DBF is accounted for (every record up to a count holds no copy a run
// left half done, except those the entries name), and which copies runs put into
// JOSEKI.DBF while their master records may still be live (the entries). A run writes it,
// durably, before the first byte of its copies, and again when it ends; the host system
// never reads it.
//
// It is a fast path, not the only evidence: a journal that is missing, damaged, written
// for other tables or out of step with JOSEKI.DBF is taken as saying nothing, and the run
// then looks at what JOSEKI.DBF holds (EarlierCopies). Layout: docs/dbase-files.md.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Bytes.h"

namespace db {
class DbfTable;
}

class MoveJournal {
  public:
    static constexpr const char* kFileName = "VESSARO.JNL";

    // A copy a run put into JOSEKI.DBF, and the master record it was made from.
    struct Entry {
        std::uint32_t masterRecno = 0;  // where the master record was (a PACK moves it)
        std::uint32_t josekiRecno = 0;  // where the copy is
        std::uint64_t masterHash = 0;   // DbfTable::contentHash() of the master record when copied
        std::uint64_t idHash = 0;       // idHash() of the book ID
        bool operator==(const Entry&) const = default;
    };

    struct Contents {
        // JOSEKI.DBF's records 1 to accountedCount hold no copy left half done but those
        // the entries name; DbfTable::contentHash() of record accountedCount (0 when it is 0) tells
        // a JOSEKI.DBF packed or replaced since.
        std::uint32_t accountedCount = 0;
        std::uint64_t accountedHash = 0;
        std::vector<Entry> entries;
        bool operator==(const Contents&) const = default;
    };

    // The journal of the register folder, for tables of these record lengths. A journal
    // written for other record lengths describes other tables and says nothing.
    MoveJournal(std::filesystem::path folder, std::uint16_t masterRecordLength,
                std::uint16_t josekiRecordLength);

    // What the journal on the disk says; nothing when the file is missing, damaged or
    // written for other tables. Throws db::DbError when it exists but cannot be read, or
    // when the system cannot tell whether it exists.
    std::optional<Contents> read() const;

    // Replaces the journal by contents: written to a file beside it, then renamed over
    // it. With durable, the file is synced before the rename and the folder after it, so
    // the journal is on the disk when this returns; without, neither is synced, and a power
    // loss may leave the journal as it was (or, on some systems, damaged: then it says
    // nothing). A run's last rewrite is not durable on purpose: the journal it replaces
    // names copies whose master records are already marked deleted (synced), which the
    // next run finds complete, so losing the rewrite costs only a longer look at JOSEKI.DBF.
    void write(const Contents& contents, bool durable) const;

    // Adds entries to the journal on the disk, which write() made: on the disk when it
    // returns. Nothing for no entries. Throws db::DbError when the file is missing or
    // cannot be written.
    void append(const std::vector<Entry>& entries) const;

    // At most the bytes a journal of entries in blocks takes.
    static std::uint64_t sizeOf(std::size_t entries, std::size_t blocks);
    // The bytes the journal on the disk takes now (0 when there is none).
    std::uint64_t sizeOnDisk() const;

    // A 64-bit hash of a book ID, trailing blanks and NULs removed.
    static std::uint64_t idHash(db::BytesView id);

  private:
    std::filesystem::path path() const { return folder_ / kFileName; }
    std::filesystem::path folder_;
    std::uint16_t masterRecordLength_;
    std::uint16_t josekiRecordLength_;
};
