#pragma once
// Reinstatement: undoes the deaccession of listed books on a register folder. A listed
// book is reinstated when its master record is still in MASTER.DBF, marked deleted, and
// its copy in JOSEKI.DBF is live and equal to it in every copied column (RegisterSchema;
// MS_JSKDATE is the copy's own): the master record is recalled (its delete flag cleared,
// the production index giving back its keys in tags on DELETED()) and the copy marked
// deleted.
//
// Exactly once, also across interruptions: under the register's run lock (RunLock, shared
// with deaccession runs), every listed book is looked at and every refusal made before
// anything is written; then the pairs are named in the register's reinstate journal
// (ReinstateJournal), on the disk, before the first write; the master records are
// recalled (MASTER.DBF synced), then the copies marked deleted (JOSEKI.DBF synced), then
// the journal removed. A journal left by an interrupted run is completed by the next
// reinstate run (whatever its list) and by the next deaccession run, before either looks
// at its own list (docs/dbase-files.md, "Reinstating").
//
// A book with several candidates: when one of the master records with its ID is live,
// the book is held and refused; otherwise it is reinstated only when exactly one of its
// deleted master records and exactly one live copy are equal, and refused (naming the
// records) when more than one such pair can be made.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "Bytes.h"

class Reinstatement {
  public:
    using IdList = std::vector<db::Bytes>;

    // What came of one list entry.
    enum class Kind {
        Reinstated,     // recalled and its copy marked deleted (by a dry run: would be)
        Completed,      // an interrupted reinstate of it was completed
        NotInRegister,  // neither table holds the ID
        Blank,          // an empty line
        Repeated,       // the ID came earlier in the list
        // Refusals: a run with one of them writes nothing.
        LiveAlready,  // a master record with the ID is live
        PackedAway,   // no master record with the ID, a copy in JOSEKI.DBF
        Differs,      // no deleted master record equals a live copy
        CopyMissing,  // deleted master record, no copy in JOSEKI.DBF
        CopyDeleted,  // deleted master record, its copies all deleted
        Ambiguous,    // more than one deleted master record and live copy are equal
        Failed,       // the writes did not complete (error says why)
    };
    struct Outcome {
        db::Bytes id;  // the list entry's bytes
        Kind kind = Kind::Blank;
        std::uint32_t masterRecno = 0;  // 0 when there is none to name
        std::uint32_t josekiRecno = 0;
        std::string error;  // the columns that differ, the records of the candidates, or
                            // the failure
    };

    // The reinstatement of books on the register in folder.
    explicit Reinstatement(std::filesystem::path folder);

    // The outcome each entry of ids would have, in list order, with the journal an
    // interrupted run left read as a run would read it: takes no lock that holds up a
    // run and writes nothing. Throws db::DbError when a table or the journal cannot be read.
    std::vector<Outcome> preview(const IdList& ids);

    // Reinstates the books of ids, as above, and returns each entry's outcome in list
    // order. Throws db::DbError, naming the books (ten at most, the rest counted) and
    // having written nothing, when an entry is refused; throws db::DbError when a table, the
    // lock or a write fails, saying that the same list completes the reinstates begun.
    // outcomes() holds the entries' outcomes also after a throw.
    std::vector<Outcome> run(const IdList& ids);

    // The outcomes of the last preview() or run(), also when it threw after looking at the
    // list (empty before).
    const std::vector<Outcome>& outcomes() const { return outcomes_; }

    // Completes the reinstates an interrupted run left on the register in folder, if any
    // (its journal there): for a caller holding the run lock, before it looks at the
    // tables. Throws db::DbError as run() does.
    static void completeInterrupted(const std::filesystem::path& folder);
    // The books of the reinstate an interrupted run left on the register in folder that
    // completeInterrupted() would still change (master record still deleted, or copy still
    // live), with the journal, the tables and the keys checked as it checks them before
    // its first write: for a dry run of a run that completes them first. Opens every file
    // for reading only, takes no lock and writes nothing; 0 when no journal lies there.
    // Throws db::DbError where completeInterrupted() would refuse before its first write.
    static std::size_t interruptedBooks(const std::filesystem::path& folder);

    // Whether kind refuses a run.
    static bool refuses(Kind kind);
    // The entries reinstated or completed.
    static std::size_t countDone(const std::vector<Outcome>& outcomes);
    // The outcome's name in the run record (Japanese, short).
    static const char* name(Kind kind);
    // One entry's outcome in Japanese, for the tool's output: "<ID>: <what came of it>".
    static std::string describe(const Outcome& outcome);

  private:
    class Register;

    std::filesystem::path folder_;
    std::vector<Outcome> outcomes_;
};
