#pragma once
// The register's journal of a reinstate run, VESSARO.RJL beside the tables: the books whose
// deaccession the run is undoing, each as the pair of its master record (to be recalled)
// and its copy in JOSEKI.DBF (to be marked deleted). A run writes it, durably, before its
// first write to either table, and removes it once both are done; a journal left behind
// names pairs some of whose writes may be on the disk, and the next reinstate or
// deaccession run completes them (Reinstatement). The host system never reads it.
// Layout: docs/dbase-files.md, "Reinstating".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Bytes.h"

class ReinstateJournal {
  public:
    static constexpr const char* kFileName = "VESSARO.RJL";

    // One book being reinstated.
    struct Entry {
        std::uint32_t masterRecno = 0;  // its master record (a PACK may move it)
        std::uint32_t josekiRecno = 0;  // its copy
        std::uint64_t masterHash = 0;   // DbfTable::contentHash() of the master record
        std::uint64_t josekiHash = 0;   // DbfTable::contentHash() of the copy
        db::Bytes id;                   // the book ID, trailing blanks removed
        bool operator==(const Entry&) const = default;
    };

    // The journal of the register folder, for tables of these record lengths.
    ReinstateJournal(std::filesystem::path folder, std::uint16_t masterRecordLength,
                     std::uint16_t josekiRecordLength);

    // Whether a journal lies in folder (a run left pairs to complete). Throws db::DbError
    // when the system cannot tell.
    static bool existsIn(const std::filesystem::path& folder);

    // The entries of the journal on the disk; nothing when there is none. Throws
    // db::DbError naming the file when it cannot be read, is damaged (it is renamed into
    // place only whole, so damage means it was changed since), or was written for tables
    // of other record lengths: the pairs it names cannot be found safely then.
    std::optional<std::vector<Entry>> read() const;

    // Replaces the journal by entries: written beside it, synced, renamed over it, the
    // folder synced; on the disk when it returns.
    void write(const std::vector<Entry>& entries) const;

    // Removes the journal, the removal on the disk when it returns; nothing when there is
    // none.
    void remove() const;

  private:
    std::filesystem::path path() const { return folder_ / kFileName; }
    std::filesystem::path folder_;
    std::uint16_t masterRecordLength_;
    std::uint16_t josekiRecordLength_;
};
