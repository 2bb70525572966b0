#pragma once
// The undo log of a production index update: a file of the engine's own beside the index
// (JOSEKI.MDX gets JOSEKI.MDX.UNDO) holding the index pages an append is about to change,
// as they were, and the table's record count the index was complete for. It is on the
// disk before the first page of the index is written, and removed once the table's new
// count is. An append that finds one left by an interrupted run writes the pages back
// and then gives the index the keys of the records counted since (docs/dbase-files.md).
//
// Layout, little-endian: "VESSAROU", format (2), 2 bytes zero, the record count (4), the
// page count (4); per page its number (4), length (4) and bytes, then for each of its
// 512-byte sectors the hash of the sector as the update writes it (8); in format 2, the
// number of marked records (4) and their numbers (4 each); in format 3, written when a
// recall names records, after them the number of recalled records (4) and their numbers
// (4 each); last, the hash of everything before it (8). Format 1 (no marked records) is
// still read. The sector hashes let a recovery tell
// an index page that holds only what the update wrote, or what was there before (sector by sector,
// as a power loss may leave a page), from one another program changed since.
//
// A page may be listed more than once, with the same bytes before: once for each update
// whose writes it may hold. The log of a recovery lists the pages of the update it
// completes next to its own, since until its own writes are on the disk a page may still
// hold what the interrupted update wrote.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "Bytes.h"
#include "MdxChanges.h"

namespace db {

class MdxUndoLog {
  public:
    struct Page {
        std::uint32_t page = 0;  // 512-byte page number in the index
        Bytes before;            // its bytes before the update (a whole number of sectors)
        std::vector<std::uint64_t> afterSectors;  // hash64 of each sector the update writes
    };
    struct Contents {
        std::uint32_t indexedCount = 0;  // the table's record count the index was complete for
        std::vector<Page> pages;
        // Records a delete may have marked since the index was complete: the index holds
        // their keys as for the records before the marks (docs/dbase-files.md, "Deleting").
        std::vector<std::uint32_t> marked;
        // Records a recall may have cleared the delete flag of since: the index holds their
        // keys as for the records while deleted (docs/dbase-files.md, "Recalling").
        std::vector<std::uint32_t> recalled = {};
    };

    // The log of the index at indexPath.
    explicit MdxUndoLog(const std::filesystem::path& indexPath);
    const std::filesystem::path& path() const { return path_; }

    // Whether the log is on the disk, found without opening it: another program's update
    // may be removing it, and on Windows an open handle would stop that. Throws DbError
    // naming the log when the system cannot tell.
    bool exists() const;
    // The log on the disk, or nullopt when there is none; read only under the index lock,
    // so that no other program is writing or removing it. Throws DbError naming the log
    // when the system cannot tell whether it exists, cannot read it, or it is damaged (it
    // is renamed into place only once complete, so damage means it was changed since).
    std::optional<Contents> read() const;
    // Replaces the log by contents, on the disk when it returns: written beside it,
    // synced, renamed over it, the folder synced. Throws DbError when a step fails.
    void write(const Contents& contents) const;
    // write() of the log of changes, for an index complete for indexedCount records: every
    // range changes writes that existed before (a new block past the old end is not
    // logged), as it is, with the hashes of its sectors as changes writes them; marked
    // as Contents::marked.
    void writeChanges(std::uint32_t indexedCount, const MdxChanges& changes,
                      const std::vector<std::uint32_t>& marked) const;
    // Removes the log, the removal on the disk when it returns.
    void remove() const;

    // The hashes of page's 512-byte sectors, as Page::afterSectors keeps them.
    static std::vector<std::uint64_t> sectorHashes(BytesView page);
    // The size of a log listing pages pages of pageBytes bytes in all (whole sectors) and
    // naming marked records.
    static std::uint64_t sizeFor(std::uint64_t pages, std::uint64_t pageBytes,
                                 std::uint64_t marked = 0);

  private:
    // Writes bytes beside the log, syncs them, renames them over it, syncs the folder.
    void save(const Bytes& bytes) const;

    std::filesystem::path path_;
};

}  // namespace db
