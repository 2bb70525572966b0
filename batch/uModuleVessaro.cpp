#include "uModuleVessaro.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "AliasResolver.h"
#include "AsciiText.h"
#include "Codepage.h"
#include "DbError.h"
#include "DbfTable.h"
#include "Exception.h"
#include "Reinstatement.h"
#include "WorkMemory.h"

using namespace db;

namespace {

const char* const kSelectHead = "SELECT * FROM 'MASTER.DBF' WHERE MS_BOOKID IN";
const char* const kDeleteHead = "DELETE FROM 'MASTER.DBF' WHERE MS_BOOKID IN";

// The book ID of qryMaster's current record, for messages.
std::string currentBookId(const TQuery& query) {
    const TField* id = query.FindField("MS_BOOKID");
    return id ? displayBytes(id->AsString()) : std::string();
}

// Keeps a table's updates cached while it lives; on leaving, drops those still pending and
// ends the caching.
class CachingUpdates {
  public:
    explicit CachingUpdates(TTable& table) : table_(table) { table_.CachedUpdates = true; }
    CachingUpdates(const CachingUpdates&) = delete;
    CachingUpdates& operator=(const CachingUpdates&) = delete;
    ~CachingUpdates() {
        table_.CancelUpdates();
        table_.CachedUpdates = false;
    }

  private:
    TTable& table_;
};

// Finds record numbers in an ascending list of them, asked for mostly in ascending order (a
// run's copies, in record order): by walking on from the place found last, where a search
// for each of a million records would cost more than the run's record of them. A number
// asked for out of order is searched for.
class RecordWalk {
  public:
    explicit RecordWalk(const std::vector<std::uint32_t>& ascending) : list_(ascending) {}

    // The place of recno in the list; nullopt when it is not there.
    std::optional<std::size_t> placeOf(std::uint32_t recno) {
        if (at_ < list_.size() && list_[at_] > recno)
            at_ = static_cast<std::size_t>(std::lower_bound(list_.begin(), list_.end(), recno) -
                                           list_.begin());
        while (at_ < list_.size() && list_[at_] < recno) ++at_;
        if (at_ < list_.size() && list_[at_] == recno) return at_;
        return std::nullopt;
    }

  private:
    const std::vector<std::uint32_t>& list_;
    std::size_t at_ = 0;
};

}  // namespace

// The master's MS_BOOKID column: a record's book ID, trailing blanks and NULs removed,
// as the IN list compares it.
class TModuleVessaro::BookIdColumn {
  public:
    explicit BookIdColumn(const DbfTable& master) {
        const auto index = master.fieldIndex("MS_BOOKID");
        if (!index) throw DbError("表 " + master.fileName() + " に列 MS_BOOKID がありません");
        field_ = &master.fields()[*index];
    }
    BytesView of(BytesView record) const {
        return AsciiText::trimRight(record.substr(field_->offset, field_->length),
                                    Padding::BlanksAndNuls);
    }

  private:
    const FieldDef* field_ = nullptr;
};

TField* TModuleVessaro::DeclareField(const RegisterSchema::Column& column) {
    TTable* t = tblJoseki;
    std::string name = column.name;
    const int size = column.declaredSize;
    switch (column.fieldType) {
        case TFieldType::ftString:
            return size == 0 ? new TStringField(this, t, std::move(name))
                             : new TStringField(this, t, std::move(name), size);
        case TFieldType::ftBoolean:
            return new TBooleanField(this, t, std::move(name));
        case TFieldType::ftFloat:
            return new TFloatField(this, t, std::move(name));
        case TFieldType::ftSmallint:
            return new TSmallintField(this, t, std::move(name));
        case TFieldType::ftDate:
            return new TDateField(this, t, std::move(name));
        case TFieldType::ftMemo:
            return new TMemoField(this, t, std::move(name), size);
        case TFieldType::ftBlob:
        case TFieldType::ftTypedBinary:
        case TFieldType::ftDBaseOle:
            return new TBlobField(this, t, std::move(name), size, column.fieldType);
        default:
            throw std::logic_error("列 " + name + " の種類 " + FieldTypeName(column.fieldType) +
                                   " のフィールドは宣言できません");
    }
}

template <typename Field>
Field* TModuleVessaro::DeclaredField(std::string_view name) const {
    auto* field = dynamic_cast<Field*>(tblJoseki->FindField(name));
    if (field == nullptr)
        throw std::logic_error("除籍表のフィールド " + std::string(name) + " の宣言がありません");
    return field;
}

TModuleVessaro::TModuleVessaro(TComponent* owner, Clock today)
    : TComponent(owner), today_(std::move(today)) {
    Name = "ModuleVessaro";
    qryMaster = new TQuery(this);
    qryMaster->Name = "qryMaster";
    qryMaster->DatabaseName = "Tellarin";

    tblJoseki = new TTable(this);
    tblJoseki->Name = "tblJoseki";
    tblJoseki->DatabaseName = "Tellarin";
    tblJoseki->TableName = "JOSEKI.DBF";
    tblJoseki->TableType = TTableType::ttDBase;

    for (const RegisterSchema::Column& column : RegisterSchema::josekiColumns())
        DeclareField(column)->Name = "tblJoseki" + std::string(column.name);
    tblJosekiMS_BOOKID = DeclaredField<TStringField>("MS_BOOKID");
    tblJosekiMS_FUKUHON = DeclaredField<TBooleanField>("MS_FUKUHON");
    tblJosekiMS_FUKUID = DeclaredField<TStringField>("MS_FUKUID");
    tblJosekiMS_SKUBUN = DeclaredField<TStringField>("MS_SKUBUN");
    tblJosekiMS_KKUBUN = DeclaredField<TStringField>("MS_KKUBUN");
    tblJosekiMS_SEIKYU = DeclaredField<TStringField>("MS_SEIKYU");
    tblJosekiMS_UKEIRE = DeclaredField<TStringField>("MS_UKEIRE");
    tblJosekiMS_ISBN = DeclaredField<TStringField>("MS_ISBN");
    tblJosekiMS_SYOMEI = DeclaredField<TStringField>("MS_SYOMEI");
    tblJosekiMS_SYOKANA = DeclaredField<TStringField>("MS_SYOKANA");
    tblJosekiMS_CHOSYA = DeclaredField<TStringField>("MS_CHOSYA");
    tblJosekiMS_CHOKANA = DeclaredField<TStringField>("MS_CHOKANA");
    tblJosekiMS_NAIYO = DeclaredField<TStringField>("MS_NAIYO");
    tblJosekiMS_KENMEI = DeclaredField<TStringField>("MS_KENMEI");
    tblJosekiMS_SYUNEN = DeclaredField<TStringField>("MS_SYUNEN");
    tblJosekiMS_SYUPAN = DeclaredField<TStringField>("MS_SYUPAN");
    tblJosekiMS_PAGE = DeclaredField<TStringField>("MS_PAGE");
    tblJosekiMS_OOKISA = DeclaredField<TStringField>("MS_OOKISA");
    tblJosekiMS_KINGAKU = DeclaredField<TFloatField>("MS_KINGAKU");
    tblJosekiMS_KOUNYU = DeclaredField<TStringField>("MS_KOUNYU");
    tblJosekiMS_HIMOKU = DeclaredField<TStringField>("MS_HIMOKU");
    tblJosekiMS_SYOZAI = DeclaredField<TStringField>("MS_SYOZAI");
    tblJosekiMS_MEMO = DeclaredField<TMemoField>("MS_MEMO");
    tblJosekiMS_BLOB = DeclaredField<TBlobField>("MS_BLOB");
    tblJosekiMS_KYUID = DeclaredField<TStringField>("MS_KYUID");
    tblJosekiMS_UPLDATE = DeclaredField<TDateField>("MS_UPLDATE");
    tblJosekiMS_TMARK = DeclaredField<TStringField>("MS_TMARK");
    tblJosekiMS_TDATE = DeclaredField<TDateField>("MS_TDATE");
    tblJosekiMS_TZENKAI = DeclaredField<TStringField>("MS_TZENKAI");
    tblJosekiMS_TFMSUU = DeclaredField<TSmallintField>("MS_TFMSUU");
    tblJosekiMS_TFMHATU = DeclaredField<TDateField>("MS_TFMHATU");
    tblJosekiMS_TFMKIN = DeclaredField<TDateField>("MS_TFMKIN");
    tblJosekiMS_JSKDATE = DeclaredField<TDateField>("MS_JSKDATE");
}

TModuleVessaro::~TModuleVessaro() = default;

std::vector<TField*> TModuleVessaro::CopiedFields() const {
    std::vector<TField*> fields;
    for (TField* field : tblJoseki->Fields())
        if (field != tblJosekiMS_JSKDATE) fields.push_back(field);
    return fields;
}

Date TModuleVessaro::Today() const { return today_ ? today_() : Date::today(); }

void TModuleVessaro::AddIdList(const IdList& ids, TStrings& lines) {
    Bytes work;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        work.clear();
        if (i != 0) work += ',';
        work += '\'';
        for (char c : ids[i]) {
            if (c == '\'') work += '\'';
            work += c;
        }
        work += '\'';
        lines.Add(work);
    }
}

std::vector<TModuleVessaro::CopySource> TModuleVessaro::CopySources(const TDataSet& from) const {
    std::vector<CopySource> sources;
    for (TField* field : CopiedFields()) {
        const TField* source = from.FindField(field->FieldName());
        if (source == nullptr) return {};
        sources.push_back({source, field});
    }
    return sources;
}

void TModuleVessaro::PostCopy(const std::vector<CopySource>& sources) {
    tblJoseki->Append();
    if (sources.empty()) {
        for (TField* field : CopiedFields())
            field->Assign(qryMaster->FieldByName(field->FieldName()));
    } else {
        for (const CopySource& column : sources) column.field->Assign(*column.source);
    }
    tblJosekiMS_JSKDATE->SetDate(Today());
    tblJoseki->Post();
}

void TModuleVessaro::CopyCurrentRecord() {
    PostCopy(CopySources(*qryMaster));
    KeepCopied();
}

void TModuleVessaro::KeepCopied() {
    copied_.push_back({qryMaster->RecNo(), DbfTable::contentHash(qryMaster->RecordBytes())});
}

int TModuleVessaro::SelectMaster(const IdList* ids) {
    if (ids == nullptr || ids->empty()) throw Exception(messages::kWholeCollection);
    SetStatement(qryMaster->SQL(), kSelectHead, *ids);
    // One run at a time on a register: an earlier run's records are gone from the
    // master before this one selects.
    if (!runLock_) {
        const std::filesystem::path folder = AliasResolver::resolve(qryMaster->DatabaseName);
        runLock_ = std::make_unique<RunLock>(folder);
        // A reinstate interrupted on the register is completed first: its books are then
        // live in the master with their copies deleted, as the reinstate leaves them.
        Reinstatement::completeInterrupted(folder);
    }
    qryMaster->Open();
    deletedMatches_ = qryMaster->DeletedMatches();
    return qryMaster->Active() ? qryMaster->RecordCount() : 0;
}

void TModuleVessaro::CloseMaster() { qryMaster->Close(); }

int TModuleVessaro::TransferToJoseki() {
    if (!qryMaster->Active()) throw Exception(messages::kMasterClosed);
    tblJoseki->Open();
    const RegisterTables tables = OpenRegisterTables();
    EarlierCopies earlier = ReadEarlierCopies(tables);
    const CachingUpdates caching(*tblJoseki);
    WriteCopies(earlier, tables);
    AccountJosekiUpToLastCopy(*tables.joseki);
    const int count = KeepThisRunsCopies();
    if (OnProgress) OnProgress(count, count);
    tblJoseki->Close();
    return count;
}

TModuleVessaro::RegisterTables TModuleVessaro::OpenRegisterTables() const {
    RegisterTables tables;
    tables.folder = AliasResolver::resolve(tblJoseki->DatabaseName);
    tables.master = DbfTable::open(tables.folder, "MASTER.DBF", DbfTable::Access::ReadOnly);
    // The master's records are marked deleted after the copies are written: an index that
    // would refuse that must stop the batch now, before anything is written.
    tables.master->requireIndexKeepsDeleted();
    tables.joseki = DbfTable::open(tables.folder, tblJoseki->TableName, DbfTable::Access::ReadOnly);
    return tables;
}

EarlierCopies TModuleVessaro::ReadEarlierCopies(const RegisterTables& tables) {
    journal_.emplace(tables.folder, tables.master->info().recordLength,
                     tables.joseki->info().recordLength);
    // Copies an interrupted earlier run left while their master records stayed live: a
    // listed one is not copied again, only deleted (and counted) with the others.
    EarlierCopies earlier(*tables.master, *tables.joseki, *journal_, CopiedColumns(*tables.joseki));
    journalRead_ = earlier.believed();
    return earlier;
}

void TModuleVessaro::WriteCopies(EarlierCopies& earlier, const RegisterTables& tables) {
    const BookIdColumn masterId(*tables.master);
    // MASTER.DBF lies beside JOSEKI.DBF: the delete's writes come out of the same room.
    deleteBytes_ =
        tables.master->deleteSpaceBound(static_cast<std::size_t>(qryMaster->RecordCount()));
    try {
        const std::uint64_t copyBytes =
            MakeCopies(earlier, masterId, *tables.master, *tables.joseki);
        ResolveEarlierCopies(earlier, *tables.master);
        AppendRemainingCopies(copyBytes, *tables.joseki);
    } catch (const DbError& e) {
        if (!copyStarted_) throw;
        throw AbandonCopies(e);
    }
}

void TModuleVessaro::ResolveEarlierCopies(EarlierCopies& earlier, const DbfTable& master) {
    OfferUnlisted(earlier, master);
    RefuseChanged(earlier.changed());
    if (!copyStarted_) moves_ = earlier.journal();
}

void TModuleVessaro::AppendRemainingCopies(std::uint64_t copyBytes, const DbfTable& joseki) {
    if (tblJoseki->UpdatesPending() == newCopies_.size() - partFrom_) {
        AppendCopies(partFrom_, newCopies_.size());
        tblJoseki->FinishAppendRun();
        return;
    }
    // Checked first, then made again and written in parts: the free space is checked for
    // all of them before the first part (each part checks its own exactly as it is
    // appended).
    joseki.requireSpace(
        copyBytes + joseki.indexSpaceBound(newCopies_.size()) +
        MoveJournal::sizeOf(moves_.entries.size() + newCopies_.size(), newCopies_.size()) +
        journal_->sizeOnDisk() + deleteBytes_);
    RemakeAndAppendCopies();
}

DbError TModuleVessaro::AbandonCopies(const DbError& e) {
    // A part still being written is waited for before the tables are looked at; its own
    // failure is told too.
    std::string message = e.what();
    const std::string lastPart = tblJoseki->AbandonAppendRun();
    if (!lastPart.empty()) message += "\n" + lastPart;
    return DbError(message + WhereThingsStand());
}

void TModuleVessaro::AccountJosekiUpToLastCopy(DbfTable& joseki) {
    if (newCopies_.empty()) return;
    moves_.accountedCount = newCopies_.back().josekiRecno;
    moves_.accountedHash = DbfTable::contentHash(joseki.readRecord(moves_.accountedCount));
}

int TModuleVessaro::KeepThisRunsCopies() {
    for (const MoveJournal::Entry& e : newCopies_) copied_.push_back({e.masterRecno, e.masterHash});
    return static_cast<int>(copied_.size());
}

std::uint64_t TModuleVessaro::MakeCopies(EarlierCopies& earlier, const BookIdColumn& masterId,
                                         const DbfTable& master, const DbfTable& joseki) {
    // Copies stay in tblJoseki's cache while they fit the work memory, and every one is
    // made and checked before the first is written: a record that cannot be copied stops
    // the batch with nothing written. Past the work memory, when no copy an earlier run
    // left is to be set aside or refused, the copies are written as they fill it, part by
    // part (a record refused in a later part stops the run after the earlier parts; the
    // same list completes them). Otherwise they are only checked here, then made again
    // and written part by part (RemakeAndAppendCopies).
    const std::vector<CopySource> sources = CopySources(*qryMaster);
    const int total = qryMaster->RecordCount();
    const auto lastCopy = [this]() -> const EncodedRecord& { return tblJoseki->LastUpdate(); };
    const bool writeAsTheyFill = earlier.empty();
    bool allKept = true;
    std::size_t keptBytes = 0;
    std::uint64_t appended = 0;  // bytes the copies take in JOSEKI.DBF and JOSEKI.DBT
    selected_.reserve(static_cast<std::size_t>(total));
    selectedIds_.reserve(static_cast<std::size_t>(total));
    newCopies_.reserve(static_cast<std::size_t>(total));
    for (qryMaster->First(); !qryMaster->Eof(); qryMaster->Next()) {
        const std::uint32_t recno = qryMaster->RecNo();
        const BytesView record = qryMaster->RecordBytes();
        NoteSelected(recno, masterId.of(record));
        PostChecked(sources);
        if (const auto copy = earlier.offer(recno, record, masterId.of(record), lastCopy, true)) {
            completed_.emplace_back(recno, *copy);
            tblJoseki->DropLastUpdate();
            KeepCopied();
            continue;
        }
        newCopies_.push_back(
            {recno, 0, qryMaster->RecordHash(), MoveJournal::idHash(masterId.of(record))});
        keptBytes += SizeOf(tblJoseki->LastUpdate());
        appended += joseki.appendedSize(std::span(&tblJoseki->LastUpdate(), 1));
        if (!allKept) {
            tblJoseki->DropLastUpdate();
        } else if (keptBytes > WorkMemory::bytes() && writeAsTheyFill) {
            if (!copyStarted_) {
                RequireSpaceForAll(earlier, master, joseki, total);
                // The parts under one hold of JOSEKI.DBF's locks; its index is given the
                // keys of all of them at the end.
                tblJoseki->BeginAppendRun();
            }
            AppendCopies(partFrom_, newCopies_.size());
            partFrom_ = newCopies_.size();
            keptBytes = 0;
        } else if (keptBytes > WorkMemory::bytes()) {
            allKept = false;
            tblJoseki->CancelUpdates();
        }
        if (OnProgress) OnProgress(static_cast<int>(selected_.size()), allKept ? total : 2 * total);
    }
    selectionSeen_ = true;
    return appended;
}

void TModuleVessaro::RequireSpaceForAll(const EarlierCopies& earlier, const DbfTable& master,
                                        const DbfTable& joseki, int total) {
    // Before the first part of copies written as they are made: the records of the whole
    // selection, their memo values (at most the master's memo file, whose values they copy,
    // and a block's padding each), the journal, a bound of the index's growth and the
    // delete's share.
    moves_ = earlier.journal();
    const auto rows = static_cast<std::uint64_t>(total);
    std::uint64_t memoColumns = 0;
    for (const FieldDef& f : joseki.fields()) memoColumns += f.isMemoType() ? 1 : 0;
    joseki.requireSpace(rows * joseki.info().recordLength + 1 +
                        joseki.memoSpaceBound(master.memoFileSize(), rows * memoColumns) +
                        joseki.indexSpaceBound(rows) +
                        MoveJournal::sizeOf(moves_.entries.size() + rows, rows) +
                        journal_->sizeOnDisk() + deleteBytes_);
}

void TModuleVessaro::RemakeAndAppendCopies() {
    // The selection is visited again in the same order; its records are read again, each
    // checked against the bytes it had when selected (a record changed since stops the run).
    const std::vector<CopySource> sources = CopySources(*qryMaster);
    const int total = qryMaster->RecordCount();
    std::size_t next = 0;
    std::size_t partFrom = 0;
    std::size_t partBytes = 0;
    for (qryMaster->First(); !qryMaster->Eof() && next < newCopies_.size(); qryMaster->Next()) {
        if (qryMaster->RecNo() != newCopies_[next].masterRecno) continue;  // an earlier copy
        PostChecked(sources);
        partBytes += SizeOf(tblJoseki->LastUpdate());
        ++next;
        if (partBytes >= WorkMemory::bytes()) {
            AppendCopies(partFrom, next);
            partFrom = next;
            partBytes = 0;
            if (OnProgress) OnProgress(total + static_cast<int>(next), 2 * total);
        }
    }
    AppendCopies(partFrom, next);
}

void TModuleVessaro::AppendCopies(std::size_t from, std::size_t to) {
    // One append for the part. Under its locks, before its first byte, the journal names
    // the part's copies with the places they get, on the disk: the first part rewrites the
    // journal (beside the old one until it replaces it), later parts add to it. The room
    // the delete needs afterwards is checked with the part's own.
    const std::uint64_t journalBytes =
        copyStarted_ ? MoveJournal::sizeOf(to - from, 1) - MoveJournal::sizeOf(0, 0)
                     : MoveJournal::sizeOf(moves_.entries.size() + to, 1) + journal_->sizeOnDisk();
    tblJoseki->ApplyUpdates(
        SIZE_MAX,
        [&](std::uint32_t firstRecno) {
            for (std::size_t i = from; i < to; ++i)
                newCopies_[i].josekiRecno = firstRecno + static_cast<std::uint32_t>(i - from);
            if (copyStarted_) {
                journal_->append({newCopies_.begin() + static_cast<std::ptrdiff_t>(from),
                                  newCopies_.begin() + static_cast<std::ptrdiff_t>(to)});
            } else {
                MoveJournal::Contents contents = moves_;
                contents.entries.insert(contents.entries.end(), newCopies_.begin(),
                                        newCopies_.begin() + static_cast<std::ptrdiff_t>(to));
                journal_->write(contents, true);
            }
            copyStarted_ = true;
        },
        journalBytes + deleteBytes_);
}

void TModuleVessaro::PostChecked(const std::vector<CopySource>& sources) {
    try {
        PostCopy(sources);
    } catch (const DbError& e) {
        throw DbError("蔵書 " + currentBookId(*qryMaster) +
                      " は除籍表に複写できません: " + e.what());
    }
}

std::size_t TModuleVessaro::SizeOf(const EncodedRecord& copy) {
    std::size_t bytes = copy.record.size();
    for (const auto& memo : copy.memos) bytes += memo.second.size();
    return bytes;
}

std::vector<std::size_t> TModuleVessaro::CopiedColumns(const DbfTable& joseki) const {
    std::vector<std::size_t> columns;
    for (const TField* field : CopiedFields())
        if (const auto index = joseki.fieldIndex(field->FieldName())) columns.push_back(*index);
    return columns;
}

void TModuleVessaro::OfferUnlisted(EarlierCopies& earlier, const DbfTable& master) {
    const IdList ids = earlier.unresolvedIds();
    if (ids.empty()) return;
    // The master records of those books, found as the run's own selection is.
    TQuery lookup(nullptr);
    lookup.DatabaseName = qryMaster->DatabaseName;
    SetStatement(lookup.SQL(), kSelectHead, ids);
    lookup.Open();
    const std::vector<CopySource> sources = CopySources(lookup);
    if (sources.empty()) return;  // a column missing: no copy was ever made of them
    const BookIdColumn masterId(master);
    const auto lastCopy = [this]() -> const EncodedRecord& { return tblJoseki->LastUpdate(); };
    for (lookup.First(); !lookup.Eof(); lookup.Next()) {
        try {
            PostCopy(sources);
        } catch (const DbError&) {
            continue;  // a record that cannot be copied now holds no earlier copy's values
        }
        earlier.offer(lookup.RecNo(), lookup.RecordBytes(), masterId.of(lookup.RecordBytes()),
                      lastCopy, false);
        tblJoseki->DropLastUpdate();
    }
}

void TModuleVessaro::RefuseChanged(const std::vector<EarlierCopies::Changed>& changed) {
    if (changed.empty()) return;
    constexpr std::size_t kNamed = 10;  // books named in the message; the rest counted
    std::string books;
    for (std::size_t i = 0; i < changed.size() && i < kNamed; ++i) {
        const EarlierCopies::Changed& c = changed[i];
        if (!books.empty()) books += "、";
        books += displayBytes(c.id) + " (除籍表のレコード " + std::to_string(c.josekiRecno) +
                 "、原簿のレコード " + std::to_string(c.masterRecno) + "、変更された列 ";
        for (std::size_t k = 0; k < c.columns.size(); ++k)
            books += (k == 0 ? "" : "、") + c.columns[k];
        books += ")";
    }
    if (changed.size() > kNamed)
        books += " ほか " + std::to_string(changed.size() - kNamed) + " 件";
    throw DbError(
        "次の蔵書は、中断した除籍で除籍表 JOSEKI.DBF に複写された後、原簿 MASTER.DBF "
        "で変更されています: " +
        books +
        "。除籍表の複写と原簿のどちらが正しいかを確かめ、除籍表の複写を削除するか、"
        "原簿を複写と同じ内容に戻してから、もう一度除籍してください。何も書き込んで"
        "いません");
}

void TModuleVessaro::FinishJournal(int kept) {
    MoveJournal::Contents left = moves_;
    left.entries.clear();
    std::vector<MoveJournal::Entry> listed = newCopies_;  // the moves of this run's selection
    for (const MoveJournal::Entry& e : moves_.entries)
        (IsSelected(e.masterRecno) ? listed : left.entries).push_back(e);
    if (kept > 0 && !listed.empty()) {
        // The moves the delete left undone: their master records still live and unchanged.
        const auto master = DbfTable::open(AliasResolver::resolve(qryMaster->DatabaseName),
                                           "MASTER.DBF", DbfTable::Access::ReadOnly);
        std::sort(listed.begin(), listed.end(),
                  [](const auto& a, const auto& b) { return a.masterRecno < b.masterRecno; });
        std::vector<std::uint32_t> recnos;
        recnos.reserve(listed.size());
        for (const MoveJournal::Entry& e : listed) recnos.push_back(e.masterRecno);
        std::size_t next = 0;
        master->readRecords(recnos, [&](std::uint32_t, BytesView record) {
            const MoveJournal::Entry& e = listed[next++];
            if (master->isLive(e.masterRecno, record) &&
                DbfTable::contentHash(record) == e.masterHash)
                left.entries.push_back(e);
        });
    }
    if (journalRead_ && *journalRead_ == left) return;
    journal_->write(left, false);
}

bool TModuleVessaro::IsSelected(std::uint32_t recno) const {
    // The selection is in record order.
    return std::binary_search(selected_.begin(), selected_.end(), recno);
}

std::string TModuleVessaro::WhereThingsStand() const {
    // The listed master records whose copies are in JOSEKI.DBF while they are still live:
    // read afresh, since the failure may have come at any point of the writes.
    try {
        const std::filesystem::path folder = AliasResolver::resolve(tblJoseki->DatabaseName);
        const auto master = DbfTable::open(folder, "MASTER.DBF", DbfTable::Access::ReadOnly);
        const auto joseki =
            DbfTable::open(folder, tblJoseki->TableName, DbfTable::Access::ReadOnly);
        int copiedOnly = 0;
        for (const MoveJournal::Entry& e :
             EarlierCopies(*master, *joseki, *journal_, {}).journal().entries)
            if (IsSelected(e.masterRecno)) ++copiedOnly;
        if (copiedOnly == 0)
            return "\n除籍表に複写されたまま原簿に残っている蔵書はありません。同じリストでもう一度"
                   "除籍できます";
        std::string note = "\n";
        note += std::to_string(copiedOnly);
        note +=
            " 件は除籍表に複写済みで、原簿にまだ残っています。同じリストでもう一度除籍すると、"
            "これらは複写し直さずに移動が完了します";
        return note;
    } catch (const std::exception&) {
        return "\n同じリストでもう一度除籍すると、複写済みの蔵書は複写し直さずに移動が完了します";
    }
}

void TModuleVessaro::DeleteMaster(const IdList* ids) {
    if (ids == nullptr || ids->empty()) throw Exception(messages::kWholeCollection);
    SetStatement(qryMaster->SQL(), kDeleteHead, *ids);
    qryMaster->SetDeleteGuard(copied_);
    deleteTried_ = true;
    try {
        qryMaster->ExecSQL();
    } catch (const DbError& e) {
        if (!journal_) throw;
        throw DbError(std::string(e.what()) + WhereThingsStand());
    }
    const auto kept = static_cast<int>(copied_.size()) - qryMaster->RowsAffected();
    if (journal_) {
        try {
            FinishJournal(kept);
        } catch (const DbError& e) {
            throw DbError(std::to_string(copied_.size() - static_cast<std::size_t>(kept)) +
                          " 件の除籍は完了しましたが、" + e.what() +
                          "\n移動記録が古いままでも、次の除籍は正しく行われます");
        }
    }
    runLock_.reset();
    if (kept > 0)
        throw DbError(
            "除籍表に複写した " + std::to_string(copied_.size()) + " 件のうち " +
            std::to_string(kept) +
            " 件は複写の後に原簿で変更または削除されていたため、原簿から削除していません");
}

int TModuleVessaro::Deaccession(const IdList& ids) {
    SelectMaster(&ids);
    const int moved = TransferToJoseki();
    DeleteMaster(&ids);
    return moved;
}

int TModuleVessaro::Preview(const IdList& ids) {
    if (ids.empty()) throw Exception(messages::kWholeCollection);
    SetStatement(qryMaster->SQL(), kSelectHead, ids);
    // The run completes an interrupted reinstate before it selects; its books are only
    // counted here, for the caller to say that the outcomes may differ.
    interruptedReinstates_ =
        Reinstatement::interruptedBooks(AliasResolver::resolve(qryMaster->DatabaseName));
    qryMaster->Open();
    deletedMatches_ = qryMaster->DeletedMatches();
    tblJoseki->ReadOnly = true;
    tblJoseki->Open();
    const RegisterTables tables = OpenRegisterTables();
    EarlierCopies earlier = ReadEarlierCopies(tables);
    const CachingUpdates caching(*tblJoseki);
    CheckCopies(earlier, tables);
    ResolveEarlierCopies(earlier, *tables.master);
    tblJoseki->Close();
    const int count = static_cast<int>(selected_.size());
    if (OnProgress) OnProgress(count, count);
    return count;
}

void TModuleVessaro::SetStatement(TStrings& lines, const std::string& head, const IdList& ids) {
    lines.Clear();
    lines.Add(head);
    lines.Add("(");
    AddIdList(ids, lines);
    lines.Add(")");
}

void TModuleVessaro::NoteSelected(std::uint32_t recno, BytesView id) {
    selected_.push_back(recno);
    selectedIds_.emplace_back(id);
}

void TModuleVessaro::CheckCopies(EarlierCopies& earlier, const RegisterTables& tables) {
    // As MakeCopies makes them, without keeping any: each copy is dropped once checked.
    const BookIdColumn masterId(*tables.master);
    const std::vector<CopySource> sources = CopySources(*qryMaster);
    const int total = qryMaster->RecordCount();
    const auto lastCopy = [this]() -> const EncodedRecord& { return tblJoseki->LastUpdate(); };
    for (qryMaster->First(); !qryMaster->Eof(); qryMaster->Next()) {
        const std::uint32_t recno = qryMaster->RecNo();
        const BytesView record = qryMaster->RecordBytes();
        NoteSelected(recno, masterId.of(record));
        PostChecked(sources);
        if (const auto copy = earlier.offer(recno, record, masterId.of(record), lastCopy, true))
            completed_.emplace_back(recno, *copy);
        else
            newCopies_.push_back(
                {recno, 0, qryMaster->RecordHash(), MoveJournal::idHash(masterId.of(record))});
        tblJoseki->DropLastUpdate();
        if (OnProgress) OnProgress(static_cast<int>(selected_.size()), total);
    }
    selectionSeen_ = true;
}

std::vector<ListOutcomes::Entry> TModuleVessaro::Outcomes(const IdList& ids,
                                                          const std::string* failure) {
    std::vector<ListOutcomes::Entry> entries;
    entries.reserve(ids.size());
    Outcomes(ids, failure,
             [&](ListOutcomes::Entry&& entry) { entries.push_back(std::move(entry)); });
    return entries;
}

void TModuleVessaro::Outcomes(const IdList& ids, const std::string* failure,
                              const std::function<void(ListOutcomes::Entry&&)>& take) {
    ListOutcomes outcomes(ids);
    if (selectionSeen_) {
        // Each selected record is either this run's copy or an earlier run's.
        std::vector<std::uint32_t> copies(selected_.size(), 0);
        RecordWalk walk(selected_);
        const auto place = [&](std::uint32_t master, std::uint32_t joseki) {
            if (const auto at = walk.placeOf(master)) copies[*at] = joseki;
        };
        for (const auto& [master, joseki] : completed_) place(master, joseki);
        const std::vector<ListOutcomes::Fate> fates = Fates(failure);
        for (const MoveJournal::Entry& e : newCopies_) place(e.masterRecno, e.josekiRecno);
        for (std::size_t i = 0; i < selected_.size(); ++i)
            outcomes.Selected(selectedIds_[i], selected_[i], fates[i], copies[i]);
        outcomes.SelectionComplete();
        for (const DeletedMatch& d : deletedMatches_) outcomes.DeletedMaster(d.value, d.recno);
        LookUpCopies(outcomes);
    }
    outcomes.Entries(failure, take);
}

std::vector<ListOutcomes::Fate> TModuleVessaro::Fates(const std::string* failure) const {
    using Fate = ListOutcomes::Fate;
    std::vector<Fate> fates(selected_.size(), Fate::Moved);
    RecordWalk walk(selected_);
    for (const auto& [master, joseki] : completed_)
        if (const auto at = walk.placeOf(master)) fates[*at] = Fate::Completed;
    if (failure == nullptr) return fates;
    // A failed run moved only the records its delete marked: read again, since the delete
    // may have stopped anywhere (nothing is known of them when that read fails too).
    std::vector<std::uint32_t> gone;
    if (deleteTried_) {
        try {
            gone = DeletedSinceCopied();
        } catch (const std::exception&) {
            gone.clear();
        }
    }
    for (std::size_t i = 0; i < selected_.size(); ++i)
        if (!std::binary_search(gone.begin(), gone.end(), selected_[i])) fates[i] = Fate::Failed;
    return fates;
}

std::vector<std::uint32_t> TModuleVessaro::DeletedSinceCopied() const {
    std::vector<std::uint32_t> recnos;
    recnos.reserve(copied_.size());
    for (const DbfTable::Expected& e : copied_) recnos.push_back(e.recno);
    std::sort(recnos.begin(), recnos.end());
    const auto master = DbfTable::open(AliasResolver::resolve(qryMaster->DatabaseName),
                                       "MASTER.DBF", DbfTable::Access::ReadOnly);
    std::vector<std::uint32_t> gone;
    master->readRecords(recnos, [&](std::uint32_t recno, BytesView record) {
        if (DbfTable::isDeleted(record)) gone.push_back(recno);
    });
    return gone;
}

void TModuleVessaro::LookUpCopies(ListOutcomes& outcomes) {
    const IdList ids = outcomes.DeletedOnlyIds();
    if (ids.empty()) return;
    try {
        TQuery lookup(nullptr);
        lookup.DatabaseName = tblJoseki->DatabaseName;
        SetStatement(lookup.SQL(),
                     "SELECT * FROM '" + tblJoseki->TableName + "' WHERE MS_BOOKID IN", ids);
        lookup.Open();
        const TField& id = lookup.FieldByName("MS_BOOKID");
        for (lookup.First(); !lookup.Eof(); lookup.Next())
            outcomes.Copy(AsciiText::trimRight(id.AsString(), Padding::BlanksAndNuls),
                          lookup.RecNo());
    } catch (const std::exception& e) {
        outcomes.CopiesUnknown(std::string("除籍表の複写を確かめられません: ") + e.what());
    }
}
