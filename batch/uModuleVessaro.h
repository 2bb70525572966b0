#pragma once
// TModuleVessaro: one batch deaccession on the register behind the alias Tellarin.
//
// A run: SelectMaster(ids) opens qryMaster on the MASTER.DBF records whose MS_BOOKID
// is in the list; TransferToJoseki() appends a copy of each to JOSEKI.DBF, stamped
// with today's date in MS_JSKDATE, and returns the number copied; DeleteMaster(ids)
// marks the master records of the list deleted. Deaccession(ids) runs the three in that
// order. The caller destroys the module after every run, also after a failure. The fields
// of tblJoseki are declared from RegisterSchema.
//
// States (the module keeps nothing between runs):
//
//   state         qryMaster                       tblJoseki
//   created       closed, no SQL text             closed
//   selected      open on the selection           closed
//   transferring  open, moving record by record   open, a record pending between
//                                                 append and post; posted copies kept
//                                                 and written in one append (below)
//   transferred   open, at end of file            closed
//   deleted       closed, delete executed         closed
//
// Invariants: qryMaster is open from a successful SelectMaster until its SQL text is
// next replaced, CloseMaster, or destruction. tblJoseki is open only inside
// TransferToJoseki (after a failed copy it stays open, its pending record unwritten,
// until the module is destroyed). SelectMaster and DeleteMaster rebuild the SQL text
// from empty.
//
// Safeguards beyond the plain record-by-record copy:
//   - The whole selection is checked against JOSEKI.DBF before the first record is
//     appended: a value that does not fit its field (text longer than the field or the
//     column, a number outside its column or the smallint range, a missing master
//     column) refuses the batch with an error naming the book ID and the field, and
//     nothing is written.
//   - DeleteMaster deletes only master records this module copied, and only while
//     their bytes are unchanged since they were read. A record with a listed ID added
//     by another program after the select survives. The statement text stays
//     list-driven.
//   - Blank IDs match nothing (the database layer never matches a blank column).
//   - Each record is moved exactly once, also across interrupted runs: SelectMaster
//     takes the register's run lock (RunLock) and DeleteMaster lets it go, so runs never
//     overlap (and completes a reinstate an interrupted run left, Reinstatement, before
//     it selects). A listed record whose copy an interrupted run left in JOSEKI.DBF is only
//     deleted, not copied again, and counted: the copies are named in the register's
//     journal (MoveJournal) before their first byte is written, and the JOSEKI.DBF records
//     the journal does not account for are recognised by their content (EarlierCopies).
//     A copy the journal names whose master record was changed after copying refuses the
//     run before anything is written, naming the book and the changed columns. An error
//     after the copy began says how many listed books are copied and not yet deleted, and
//     that the same list completes them.
//
// TransferToJoseki first makes every copy in memory (converted, checked and encoded as
// it will be written; memory grows with the selection), then writes them all in one
// append to JOSEKI.DBF, which returns once they are on the disk. DeleteMaster's marks
// are on the disk before it returns.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Date.h"
#include "DbError.h"
#include "EarlierCopies.h"
#include "ListOutcomes.h"
#include "MoveJournal.h"
#include "RegisterSchema.h"
#include "RunLock.h"
#include "TBlobField.h"
#include "TBooleanField.h"
#include "TComponent.h"
#include "TDateField.h"
#include "TFloatField.h"
#include "TMemoField.h"
#include "TQuery.h"
#include "TSmallintField.h"
#include "TStringField.h"
#include "TStrings.h"
#include "TTable.h"

class TModuleVessaro : public db::TComponent {
  public:
    // The book ID list: byte strings in the ANSI code page, in list order.
    using IdList = std::vector<db::Bytes>;
    // Today's local date; read anew for every copied record.
    using Clock = std::function<db::Date()>;

    // Builds the components; touches no database. today defaults to the system clock.
    explicit TModuleVessaro(db::TComponent* owner, Clock today = {});
    ~TModuleVessaro() override;

    db::TQuery* qryMaster;
    db::TTable* tblJoseki;
    db::TStringField* tblJosekiMS_BOOKID;
    db::TBooleanField* tblJosekiMS_FUKUHON;
    db::TStringField* tblJosekiMS_FUKUID;
    db::TStringField* tblJosekiMS_SKUBUN;
    db::TStringField* tblJosekiMS_KKUBUN;
    db::TStringField* tblJosekiMS_SEIKYU;
    db::TStringField* tblJosekiMS_UKEIRE;
    db::TStringField* tblJosekiMS_ISBN;
    db::TStringField* tblJosekiMS_SYOMEI;
    db::TStringField* tblJosekiMS_SYOKANA;
    db::TStringField* tblJosekiMS_CHOSYA;
    db::TStringField* tblJosekiMS_CHOKANA;
    db::TStringField* tblJosekiMS_NAIYO;
    db::TStringField* tblJosekiMS_KENMEI;
    db::TStringField* tblJosekiMS_SYUNEN;
    db::TStringField* tblJosekiMS_SYUPAN;
    db::TStringField* tblJosekiMS_PAGE;
    db::TStringField* tblJosekiMS_OOKISA;
    db::TFloatField* tblJosekiMS_KINGAKU;
    db::TStringField* tblJosekiMS_KOUNYU;
    db::TStringField* tblJosekiMS_HIMOKU;
    db::TStringField* tblJosekiMS_SYOZAI;
    db::TMemoField* tblJosekiMS_MEMO;
    db::TBlobField* tblJosekiMS_BLOB;
    db::TStringField* tblJosekiMS_KYUID;
    db::TDateField* tblJosekiMS_UPLDATE;
    db::TStringField* tblJosekiMS_TMARK;
    db::TDateField* tblJosekiMS_TDATE;
    db::TStringField* tblJosekiMS_TZENKAI;
    db::TSmallintField* tblJosekiMS_TFMSUU;
    db::TDateField* tblJosekiMS_TFMHATU;
    db::TDateField* tblJosekiMS_TFMKIN;
    db::TDateField* tblJosekiMS_JSKDATE;

    // Appends the body of the IN list to lines: the first ID as a quoted literal, every
    // later one as a comma followed by its literal; quotes inside an ID are doubled.
    // One line per entry, in order, duplicates included; nothing for an empty list.
    virtual void AddIdList(const IdList& ids, db::TStrings& lines);

    // Appends to JOSEKI.DBF a copy of qryMaster's current record (the 32 copied
    // columns), stamped with today's date, and posts it. Throws on the first column that
    // is missing or does not convert; the record then stays pending, unwritten.
    virtual void CopyCurrentRecord();

    // Opens qryMaster on the master records whose MS_BOOKID is in ids. Returns the
    // record count of the selection (0 if the query is not open). Throws Exception
    // "全ての蔵書を対象にはできません" for an absent or empty list, before the SQL text
    // is touched; throws db::DbError when the alias, table or statement is refused.
    virtual int SelectMaster(const IdList* ids);

    // Closes qryMaster.
    virtual void CloseMaster();

    // Copies every record of the open selection into JOSEKI.DBF and returns the number
    // copied. Throws Exception "原簿が閉じています" when qryMaster is not open (nothing is
    // opened); throws db::DbError when JOSEKI.DBF cannot be opened or a selected record
    // does not fit it (then nothing is written).
    virtual int TransferToJoseki();

    // Deletes from MASTER.DBF the records of ids that this module copied and that are
    // unchanged since. Throws Exception "全ての蔵書を対象にはできません" for an absent or
    // empty list; db::DbError when the statement is refused, or when copied records could
    // not be deleted because another program changed them (they stay in the master).
    virtual void DeleteMaster(const IdList* ids);

    // One deaccession of ids: SelectMaster, TransferToJoseki, DeleteMaster, in that order;
    // returns the moved count (TransferToJoseki's). Throws what they throw; the steps after
    // a failed one do not run.
    int Deaccession(const IdList& ids);

    // What Deaccession(ids) would do, doing nothing: selects as the run does, makes and
    // checks every copy in memory and finds the copies an interrupted run left, as the run
    // does before its first write, and returns the count the run would report. Takes no
    // lock and writes nothing (JOSEKI.DBF is opened for reading only; no journal). Throws
    // what the run would throw before its first write, but for what only writing finds
    // out: the run lock, the right to write, the free space. Instead of Deaccession, once.
    int Preview(const IdList& ids);
    // The books of a reinstate an interrupted run left on the register that the run would
    // complete before its select (Reinstatement::interruptedBooks), as the last Preview
    // found them before it selected; 0 when none. The outcomes Preview foretold are of the
    // tables as they are, and may differ from the run's when it is not 0.
    std::size_t InterruptedReinstates() const { return interruptedReinstates_; }

    // The outcome of each entry of ids (the list the last Deaccession or Preview was given)
    // in list order (ListOutcomes), once it returned or threw; failure: the message it threw,
    // nullptr when it returned. After a failed delete the master records this run copied are
    // read again, and the copies of entries found only deleted in the master are looked up
    // in JOSEKI.DBF. Never throws for the tables: an outcome it cannot find is failed.
    std::vector<ListOutcomes::Entry> Outcomes(const IdList& ids, const std::string* failure);
    // Outcomes(), each entry given to take in list order instead of kept together (a list
    // may hold a million entries).
    void Outcomes(const IdList& ids, const std::string* failure,
                  const std::function<void(ListOutcomes::Entry&&)>& take);

    // Called while the copies are made ready and once they are written, with (done,
    // total); for progress displays.
    std::function<void(int copied, int total)> OnProgress;

  private:
    // Declares column's field on tblJoseki, owned by the module, of the class its kind gives.
    db::TField* DeclareField(const RegisterSchema::Column& column);
    // The declared field of tblJoseki named name, as the class Field.
    template <typename Field>
    Field* DeclaredField(std::string_view name) const;

    // The destination fields of the copied columns, in copy order: every field of
    // tblJoseki (declared from RegisterSchema in the constructor) but MS_JSKDATE, which is
    // stamped instead. Each takes the qryMaster column of its name.
    std::vector<db::TField*> CopiedFields() const;
    // A copied column's source field in qryMaster and its destination field.
    struct CopySource {
        const db::TField* source;
        db::TField* field;
    };
    // The source fields of the copied columns in from (an open query on the master),
    // looked up once; empty when one is missing (FieldByName then names it, record by
    // record).
    std::vector<CopySource> CopySources(const db::TDataSet& from) const;
    // Appends to tblJoseki a copy of qryMaster's current record and posts it.
    void PostCopy(const std::vector<CopySource>& sources);
    db::Date Today() const;
    // Counts qryMaster's current record as copied by this module (see copied_).
    void KeepCopied();

    class BookIdColumn;
    // The register's folder and its two tables, opened read-only to look at them while
    // tblJoseki writes.
    struct RegisterTables {
        std::filesystem::path folder;
        std::unique_ptr<db::DbfTable> master;
        std::unique_ptr<db::DbfTable> joseki;
    };

    // The steps of TransferToJoseki, in order.
    // Opens the register's tables; refuses a master whose index would refuse the delete.
    RegisterTables OpenRegisterTables() const;
    // Opens the register's journal and reads the copies an interrupted earlier run left.
    EarlierCopies ReadEarlierCopies(const RegisterTables& tables);
    // Makes, checks and appends this run's copies; sets aside the selected records an
    // earlier run already copied. An error after the first copy was written tells where
    // things stand (AbandonCopies).
    void WriteCopies(EarlierCopies& earlier, const RegisterTables& tables);
    // Offers earlier the unlisted master records, refuses changed earlier copies, and takes
    // the journal earlier leaves unless this run's copies already rewrote it.
    void ResolveEarlierCopies(EarlierCopies& earlier, const db::DbfTable& master);
    // Appends the copies not written while they were made (copyBytes: what they all take in
    // joseki's files).
    void AppendRemainingCopies(std::uint64_t copyBytes, const db::DbfTable& joseki);
    // The error to throw for e once the copy began: waits for a part still being written,
    // and adds that part's own failure and where things stand.
    db::DbError AbandonCopies(const db::DbError& e);
    // Notes in the journal to be written (moves_) that JOSEKI.DBF is accounted for up to
    // this run's last copy.
    void AccountJosekiUpToLastCopy(db::DbfTable& joseki);
    // Counts this run's copies as copied by this module; returns all copied (the moved
    // count).
    int KeepThisRunsCopies();

    // Makes and checks the copy of every selected record; sets aside those an earlier run
    // already made (earlier). The copies to write stay in tblJoseki's cache while they take
    // at most the work memory (db::WorkMemory); past it they are appended as they fill it
    // when earlier is empty, else none is kept and RemakeAndAppendCopies writes them.
    // Returns the bytes they take in joseki's files.
    std::uint64_t MakeCopies(EarlierCopies& earlier, const BookIdColumn& masterId,
                             const db::DbfTable& master, const db::DbfTable& joseki);
    // Refuses, before the first of copies written as they are made, a volume without room
    // for all the selection's (total records) copies, their journal, the index's growth
    // and the delete's share (deleteBytes_).
    void RequireSpaceForAll(const EarlierCopies& earlier, const db::DbfTable& master,
                            const db::DbfTable& joseki, int total);
    // Visits the selection again, making the copies of newCopies_ and appending them in
    // parts of about the work memory.
    void RemakeAndAppendCopies();
    // Appends the copies newCopies_[from, to) that tblJoseki's cache holds, naming them in
    // the journal first.
    void AppendCopies(std::size_t from, std::size_t to);
    // PostCopy(), its error naming the book.
    void PostChecked(const std::vector<CopySource>& sources);
    // Bytes a copy takes in memory.
    static std::size_t SizeOf(const db::EncodedRecord& copy);
    // Whether master record recno is in the selection.
    bool IsSelected(std::uint32_t recno) const;

    // The JOSEKI.DBF columns a copy takes from its master record, by index in joseki.
    std::vector<std::size_t> CopiedColumns(const db::DbfTable& joseki) const;
    // Offers earlier the live master records, not in the selection, with the book IDs of
    // the copies it has not resolved yet.
    void OfferUnlisted(EarlierCopies& earlier, const db::DbfTable& master);
    // Throws the refusal for copies the journal names whose master records were changed
    // after copying.
    static void RefuseChanged(const std::vector<EarlierCopies::Changed>& changed);
    // Writes the journal as the run leaves it, once the delete is done: the moves this run
    // completed dropped (kept: copied records the delete left live).
    void FinishJournal(int kept);

    // Sets lines to the statement head ( literals of ids ).
    void SetStatement(db::TStrings& lines, const std::string& head, const IdList& ids);
    // Notes selected master record recno, book ID id, in record order.
    void NoteSelected(std::uint32_t recno, db::BytesView id);
    // Preview's steps: makes and checks the copy of every selected record, noting those an
    // earlier run already made.
    void CheckCopies(EarlierCopies& earlier, const RegisterTables& tables);
    // What became of each selected record, for Outcomes: failure (nullptr when the run
    // returned) makes every record the run did not delete failed.
    std::vector<ListOutcomes::Fate> Fates(const std::string* failure) const;
    // Those of the records this run copied that are no longer live (read again).
    std::vector<std::uint32_t> DeletedSinceCopied() const;
    // Tells outcomes the live JOSEKI.DBF records with the book IDs it has found deleted only.
    void LookUpCopies(ListOutcomes& outcomes);

    // The note added to an error that comes after the copy began: how many listed books
    // are in JOSEKI.DBF and still in the master, and that the same list completes them.
    std::string WhereThingsStand() const;

    Clock today_;
    std::unique_ptr<RunLock> runLock_;    // from SelectMaster to the end of DeleteMaster
    std::optional<MoveJournal> journal_;  // the register's journal, from TransferToJoseki on
    // The journal as this run leaves it (earlier moves still pending, this run's copies),
    // and what the journal said when the run began, if it was believed.
    MoveJournal::Contents moves_;
    std::optional<MoveJournal::Contents> journalRead_;
    std::vector<std::uint32_t> selected_;  // record numbers of the selection, ascending
    // This run's copies: their master records, and where they go once appended; those
    // from partFrom_ on are not appended yet.
    std::vector<MoveJournal::Entry> newCopies_;
    std::size_t partFrom_ = 0;
    bool copyStarted_ = false;  // the journal names this run's copies
    // At most what the delete of the selection writes on the register's volume afterwards
    // (MASTER.MDX's undo logs and blocks; DbfTable::deleteSpaceBound): counted in every
    // free-space check of the copies, so that a volume without room for the delete refuses
    // before the first copy is written.
    std::uint64_t deleteBytes_ = 0;
    // Master records copied by this module (by this run or an earlier one), with the hash of
    // the bytes they must still hold to be deleted.
    db::DeleteGuard copied_;
    // What the run saw and did, for Outcomes(): the book IDs of selected_, the selected
    // records an earlier run had copied (master and JOSEKI.DBF record numbers), the deleted
    // master records the select matched; whether every selected record was looked at, and
    // whether the delete was tried.
    std::vector<db::Bytes> selectedIds_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> completed_;
    std::vector<db::DeletedMatch> deletedMatches_;
    bool selectionSeen_ = false;
    bool deleteTried_ = false;
    std::size_t interruptedReinstates_ = 0;  // found by Preview
};
