#pragma once
// What a run did with each entry of its book ID list, one outcome per entry, in list order.
//
// An entry is blank when it holds blanks only, and repeated when an earlier entry names the
// same book ID (trailing blanks removed, as the select compares them). Any other entry
// takes the outcome of the live master records with its ID that the run selected (several
// when the master holds the ID more than once: the entry lists all their record numbers):
// failed when one of them was not moved because the run failed, else moved when the run
// copied one of them itself, else completed (every one's copy was left by an interrupted
// run). An entry with no live master record was already deaccessioned when the master
// holds deleted records with its ID and JOSEKI.DBF a live record with it, and is not in
// the register otherwise. While the run has not seen its whole selection, such entries are
// failed: their outcome is not known.
//
// Use: construct with the list, tell what the run found (Selected, SelectionComplete,
// DeletedMaster, then Copy for DeletedOnlyIds), then read Entries().

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "Bytes.h"
#include "BytesSet.h"

class ListOutcomes {
  public:
    enum class Kind {
        Moved,
        Completed,
        NotInRegister,
        AlreadyDeaccessioned,
        Blank,
        Repeated,
        Failed
    };
    // What became of one selected master record.
    enum class Fate { Moved, Completed, Failed };

    struct Entry {
        Kind kind = Kind::Failed;
        // Moved, completed, failed: the selected master records, ascending, and (moved,
        // completed) their copies' records in JOSEKI.DBF, pair by pair, 0 where not known.
        // Already deaccessioned: the deleted master records and the live JOSEKI.DBF
        // records with the ID, each ascending.
        std::vector<std::uint32_t> masterRecords;
        std::vector<std::uint32_t> josekiRecords;
        std::string error;  // failed: the error that stopped it (UTF-8)
    };

    explicit ListOutcomes(const std::vector<db::Bytes>& ids);
    // It holds views into itself.
    ListOutcomes(const ListOutcomes&) = delete;
    ListOutcomes& operator=(const ListOutcomes&) = delete;

    // Live master record master, book ID id (trailing blanks and NULs removed), was
    // selected and came to fate; joseki: its copy's record in JOSEKI.DBF, 0 when not known.
    // Told in record order. An ID no entry names is ignored.
    void Selected(db::BytesView id, std::uint32_t master, Fate fate, std::uint32_t joseki);
    // Every selected record has been told.
    void SelectionComplete() { selectionComplete_ = true; }
    // Deleted master record master has book ID id; told in record order.
    void DeletedMaster(db::BytesView id, std::uint32_t master);
    // The book IDs of the entries with deleted master records and no selected one: their
    // copies in JOSEKI.DBF are to be told (Copy) or said unknown (CopiesUnknown).
    std::vector<db::Bytes> DeletedOnlyIds() const;
    // Live JOSEKI.DBF record joseki has book ID id; told in record order.
    void Copy(db::BytesView id, std::uint32_t joseki);
    // The copies of DeletedOnlyIds could not be looked for: those entries fail with error.
    void CopiesUnknown(const std::string& error) { copiesUnknown_ = error; }

    // The outcome of every entry, in list order. failure: the message of the error that
    // stopped the run, given to its failed entries; nullptr when the run ended normally.
    std::vector<Entry> Entries(const std::string* failure) const;
    // Entries(), each given to take in list order instead of kept together (a list may hold
    // a million entries).
    void Entries(const std::string* failure, const std::function<void(Entry&&)>& take) const;

    // The outcome's name in the run record and the tool's output.
    static const char* Name(Kind kind);

  private:
    // What the run told of the books of the list, in the order told; book: the book's number
    // in books_.
    struct Selection {
        std::uint32_t book = 0;
        std::uint32_t master = 0;
        std::uint32_t joseki = 0;  // its copy, 0 when not known
        Fate fate = Fate::Failed;
    };
    struct Found {  // a deleted master record, or a live JOSEKI.DBF record
        std::uint32_t book = 0;
        std::uint32_t record = 0;
    };
    // The outcome of the first entry naming a book, from what was told of it: its
    // selected records, its deleted master records and its live copies, each in record order.
    Entry Outcome(std::span<const Selection> selected, std::span<const Found> deleted,
                  std::span<const Found> copies, const std::string* failure) const;
    // The number of the book with ID id, or db::BytesSet::npos when no entry names it.
    std::size_t Find(db::BytesView id) const { return books_.find(id); }

    // Per entry: the number of its book, or kBlank / kRepeated.
    static constexpr std::size_t kBlank = SIZE_MAX;
    static constexpr std::size_t kRepeated = SIZE_MAX - 1;
    std::vector<std::size_t> entries_;
    // The book IDs named by the list, each once, one after another: books_ holds views into
    // it, so it is reserved whole and never grows beyond.
    db::Bytes idBytes_;
    db::BytesSet books_;
    std::vector<Selection> selected_;
    std::vector<Found> deleted_;
    std::vector<Found> copies_;
    bool selectionComplete_ = false;
    std::string copiesUnknown_;
};
