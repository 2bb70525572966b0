#pragma once
// The copies earlier runs put into JOSEKI.DBF whose master records are still live: a run
// interrupted after its copies reached the disk leaves them, and the next run must mark
// those master records deleted without copying them again.
//
// The journal is the fast path: its entries name the copies a run made, and everything in
// JOSEKI.DBF up to its accounted count holds no other copy left half done. JOSEKI.DBF's
// records past that count, and all of them when the journal says nothing (missing,
// damaged, for other tables, or out of step with JOSEKI.DBF), are recognised by what they
// are: a live record whose copied columns equal the copy a live master record with the
// same book ID would give now. A copy an earlier complete run made lies within the
// accounted count, so a book ID given to a new book later is moved as usual.
//
// Use: construct (reads the journal and JOSEKI.DBF), offer every live master record whose
// book ID has a candidate (the run's selection, then a look-up of unresolvedIds()), then
// read the outcome: which master records already have their copy, which copies the
// journal names whose master records changed after copying, and the journal to write.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "EncodedRecord.h"
#include "MoveJournal.h"

namespace db {
class DbfTable;
}

class EarlierCopies {
  public:
    // A copy the journal names whose master record was changed after it was copied.
    struct Changed {
        std::uint32_t josekiRecno = 0;
        std::uint32_t masterRecno = 0;
        db::Bytes id;                      // the book ID, trailing blanks removed
        std::vector<std::string> columns;  // the copied columns that differ
        bool listed = false;               // found through the run's own list
    };
    // The copy a live master record would give now: made on demand, at most once.
    using CopyOf = std::function<const db::EncodedRecord&()>;

    // Reads the journal and the JOSEKI.DBF records it does not account for, and resolves
    // the journal's entries whose master records are where the entries say. copiedColumns
    // are the JOSEKI.DBF columns a copy takes from its master record. Throws db::DbError
    // when a table or the journal cannot be read.
    EarlierCopies(db::DbfTable& master, db::DbfTable& joseki, const MoveJournal& journal,
                  std::vector<std::size_t> copiedColumns);

    // What the journal on the disk said when it was believed (else every JOSEKI.DBF record
    // was looked at, and nothing).
    const std::optional<MoveJournal::Contents>& believed() const { return believed_; }

    // Whether no JOSEKI.DBF record may hold a copy left half done: no master record is set
    // aside or refused for one.
    bool empty() const { return candidates_.empty(); }

    // Book IDs of the copies still unresolved for which no master record was offered yet:
    // every live master record with one of them must be offered (with listed false).
    std::vector<db::Bytes> unresolvedIds() const;

    // Offers live master record recno (record: its bytes; id: its book ID, trailing blanks
    // removed; listed: it is one of the run's own). Every live master record with a book
    // ID offered once must be offered. Returns the JOSEKI.DBF record that already holds
    // its copy, if any; each copy is given to one master record only.
    std::optional<std::uint32_t> offer(std::uint32_t recno, db::BytesView record, db::BytesView id,
                                       const CopyOf& copy, bool listed);

    // The copies the journal names whose listed master records were changed after copying.
    std::vector<Changed> changed() const;

    // The journal as this run leaves it before its own copies: JOSEKI.DBF accounted for up
    // to the count read at construction, and an entry for every copy still waiting for its
    // master record to be deleted (or that changed after copying).
    MoveJournal::Contents journal() const;

  private:
    // A JOSEKI.DBF record that may be a copy left half done.
    struct Candidate {
        std::uint32_t josekiRecno = 0;
        db::Bytes id;                   // its book ID, trailing blanks removed
        bool named = false;             // the journal names it (entry below)
        MoveJournal::Entry entry;       // what the journal says, or what this run found
        bool resolved = false;          // its master record is known (entry.masterRecno)
        bool offered = false;           // a master record with its book ID was offered
        std::optional<Changed> change;  // a live master record with its ID that differs
    };

    void readJournal(const MoveJournal& journal);
    void readUnaccounted(std::uint32_t from);
    void readNamed(const std::vector<MoveJournal::Entry>& entries);
    void resolveByPlace();
    // The candidates with book ID id, as [first, last) indexes into candidates_.
    std::pair<std::size_t, std::size_t> withId(db::BytesView id) const;
    // The copied columns in which copy and JOSEKI.DBF record josekiRecno differ.
    std::vector<std::string> differences(const db::EncodedRecord& copy, std::uint32_t josekiRecno);

    db::DbfTable& master_;
    db::DbfTable& joseki_;
    std::vector<std::size_t> copiedColumns_;
    std::size_t idColumn_ = 0;  // MS_BOOKID in JOSEKI.DBF
    std::optional<MoveJournal::Contents> believed_;
    std::uint32_t josekiCount_ = 0;
    std::uint64_t josekiLastHash_ = 0;
    std::vector<Candidate> candidates_;  // ordered by book ID, then record number
    std::vector<bool> taken_;            // candidates_[i] given to a master record
};
