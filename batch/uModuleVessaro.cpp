#include "uModuleVessaro.h"

#include "AliasResolver.h"
#include "Codepage.h"
#include "DbError.h"
#include "DbfTable.h"
#include "Exception.h"

using namespace db;

namespace {

const char* const kSelectHead = "SELECT * FROM 'MASTER.DBF' WHERE MS_BOOKID IN";
const char* const kDeleteHead = "DELETE FROM 'MASTER.DBF' WHERE MS_BOOKID IN";

// The book ID of qryMaster's current record, for messages.
std::string currentBookId(const TQuery& query) {
    const TField* id = query.FindField("MS_BOOKID");
    return id ? displayBytes(id->AsString()) : std::string();
}

}  // namespace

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

    TTable* t = tblJoseki;
    tblJosekiMS_BOOKID = new TStringField(this, t, "MS_BOOKID", 13);
    tblJosekiMS_FUKUHON = new TBooleanField(this, t, "MS_FUKUHON");
    tblJosekiMS_FUKUID = new TStringField(this, t, "MS_FUKUID", 13);
    tblJosekiMS_SKUBUN = new TStringField(this, t, "MS_SKUBUN", 1);
    tblJosekiMS_KKUBUN = new TStringField(this, t, "MS_KKUBUN", 1);
    tblJosekiMS_SEIKYU = new TStringField(this, t, "MS_SEIKYU", 14);
    tblJosekiMS_UKEIRE = new TStringField(this, t, "MS_UKEIRE", 8);
    tblJosekiMS_ISBN = new TStringField(this, t, "MS_ISBN", 13);
    tblJosekiMS_SYOMEI = new TStringField(this, t, "MS_SYOMEI", 200);
    tblJosekiMS_SYOKANA = new TStringField(this, t, "MS_SYOKANA", 160);
    tblJosekiMS_CHOSYA = new TStringField(this, t, "MS_CHOSYA", 200);
    tblJosekiMS_CHOKANA = new TStringField(this, t, "MS_CHOKANA", 160);
    tblJosekiMS_NAIYO = new TStringField(this, t, "MS_NAIYO", 200);
    tblJosekiMS_KENMEI = new TStringField(this, t, "MS_KENMEI", 120);
    tblJosekiMS_SYUNEN = new TStringField(this, t, "MS_SYUNEN", 4);
    tblJosekiMS_SYUPAN = new TStringField(this, t, "MS_SYUPAN", 30);
    tblJosekiMS_PAGE = new TStringField(this, t, "MS_PAGE");  // declared without a size: 20
    tblJosekiMS_OOKISA = new TStringField(this, t, "MS_OOKISA", 10);
    tblJosekiMS_KINGAKU = new TFloatField(this, t, "MS_KINGAKU");
    tblJosekiMS_KOUNYU = new TStringField(this, t, "MS_KOUNYU", 2);
    tblJosekiMS_HIMOKU = new TStringField(this, t, "MS_HIMOKU", 2);
    tblJosekiMS_SYOZAI = new TStringField(this, t, "MS_SYOZAI", 2);
    tblJosekiMS_MEMO = new TMemoField(this, t, "MS_MEMO", 1);
    tblJosekiMS_BLOB = new TBlobField(this, t, "MS_BLOB", 1, TFieldType::ftTypedBinary);
    tblJosekiMS_KYUID = new TStringField(this, t, "MS_KYUID", 13);
    tblJosekiMS_UPLDATE = new TDateField(this, t, "MS_UPLDATE");
    tblJosekiMS_TMARK = new TStringField(this, t, "MS_TMARK", 1);
    tblJosekiMS_TDATE = new TDateField(this, t, "MS_TDATE");
    tblJosekiMS_TZENKAI = new TStringField(this, t, "MS_TZENKAI", 1);
    tblJosekiMS_TFMSUU = new TSmallintField(this, t, "MS_TFMSUU");
    tblJosekiMS_TFMHATU = new TDateField(this, t, "MS_TFMHATU");
    tblJosekiMS_TFMKIN = new TDateField(this, t, "MS_TFMKIN");
    tblJosekiMS_JSKDATE = new TDateField(this, t, "MS_JSKDATE");
    for (TField* f : tblJoseki->Fields()) f->Name = "tblJoseki" + f->FieldName();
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

std::vector<TModuleVessaro::CopySource> TModuleVessaro::CopySources() const {
    std::vector<CopySource> sources;
    for (TField* field : CopiedFields()) {
        const TField* source = qryMaster->FindField(field->FieldName());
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
    PostCopy(CopySources());
    KeepCopied();
}

void TModuleVessaro::KeepCopied() {
    auto owner = qryMaster->RecordBytesOwner();
    if (copiedBytes_.empty() || copiedBytes_.back() != owner) copiedBytes_.push_back(owner);
    copied_.emplace(qryMaster->RecNo(), qryMaster->RecordBytes());
}

int TModuleVessaro::SelectMaster(const IdList* ids) {
    if (ids == nullptr || ids->empty()) throw Exception(messages::kWholeCollection);
    qryMaster->SQL().Clear();
    qryMaster->SQL().Add(kSelectHead);
    qryMaster->SQL().Add("(");
    AddIdList(*ids, qryMaster->SQL());
    qryMaster->SQL().Add(")");
    // One run at a time on a register: an earlier run's records are gone from the
    // master before this one selects.
    if (!runLock_)
        runLock_ = std::make_unique<RunLock>(AliasResolver::resolve(qryMaster->DatabaseName));
    qryMaster->Open();
    return qryMaster->Active() ? qryMaster->RecordCount() : 0;
}

void TModuleVessaro::CloseMaster() { qryMaster->Close(); }

int TModuleVessaro::TransferToJoseki() {
    if (!qryMaster->Active()) throw Exception(messages::kMasterClosed);
    tblJoseki->Open();
    const std::vector<CopySource> sources = CopySources();
    const int total = qryMaster->RecordCount();
    const std::filesystem::path folder = AliasResolver::resolve(tblJoseki->DatabaseName);
    const auto master = DbfTable::open(folder, "MASTER.DBF", DbfTable::Access::ReadOnly);
    // The master's records are marked deleted after the copies are written: an index that
    // would refuse that must stop the batch now, before anything is written.
    master->requireIndexKeepsDeleted();
    const auto joseki = DbfTable::open(folder, tblJoseki->TableName, DbfTable::Access::ReadOnly);
    journal_.emplace(folder, master->info().recordLength, joseki->info().recordLength);

    // Master records an interrupted earlier run copied and did not mark deleted: a
    // listed one is not copied again, only deleted (and counted) with the others.
    pending_ = journal_->pending(*master, *joseki, pendingBytes_);
    std::unordered_map<std::uint32_t, const MoveJournal::Pending*> pendingByRecno;
    for (const MoveJournal::Pending& p : pending_) pendingByRecno.emplace(p.entry.masterRecno, &p);

    tblJoseki->CachedUpdates = true;
    struct EndCaching {
        TTable* table;
        ~EndCaching() {
            table->CancelUpdates();
            table->CachedUpdates = false;
        }
    } endCaching{tblJoseki};

    // Every copy is made and checked before the first is written: a record that cannot be
    // copied stops the batch with nothing written.
    int count = 0;
    std::vector<std::pair<std::uint32_t, BytesView>> copies;  // master records to copy
    copiedBytes_.push_back(qryMaster->RecordBytesOwner());    // keeps their bytes alive
    for (qryMaster->First(); !qryMaster->Eof(); qryMaster->Next()) {
        selected_.insert(qryMaster->RecNo());
        const auto earlier = pendingByRecno.find(qryMaster->RecNo());
        if (earlier != pendingByRecno.end() &&
            earlier->second->entry.masterHash ==
                MoveJournal::recordHash(qryMaster->RecordBytes())) {
            KeepCopied();
            ++count;
            continue;
        }
        try {
            PostCopy(sources);
        } catch (const DbError& e) {
            throw DbError("蔵書 " + currentBookId(*qryMaster) +
                          " は除籍表に複写できません: " + e.what());
        }
        copies.emplace_back(qryMaster->RecNo(), qryMaster->RecordBytes());
        if (OnProgress) OnProgress(static_cast<int>(selected_.size()), total);
    }

    // The copies go out in one append. Under its locks, before its first byte, the
    // journal is rewritten to name them with the places they get, and made durable.
    std::vector<MoveJournal::Entry> entries;
    for (const MoveJournal::Pending& p : pending_) entries.push_back(p.entry);
    try {
        tblJoseki->ApplyUpdates(SIZE_MAX, [&](std::uint32_t firstRecno) {
            for (std::size_t i = 0; i < copies.size(); ++i)
                entries.push_back({copies[i].first, firstRecno + static_cast<std::uint32_t>(i),
                                   MoveJournal::recordHash(copies[i].second),
                                   MoveJournal::recordHash(tblJoseki->PendingUpdate(i))});
            journal_->write(entries);
            copyStarted_ = true;
        });
    } catch (const DbError& e) {
        if (!copyStarted_) throw;
        throw DbError(std::string(e.what()) + WhereThingsStand());
    }
    for (const auto& [recno, bytes] : copies) copied_.emplace(recno, bytes);
    count += static_cast<int>(copies.size());
    if (OnProgress) OnProgress(count, total);
    tblJoseki->Close();
    return count;
}

std::string TModuleVessaro::WhereThingsStand() const {
    // The listed master records whose copies are in JOSEKI.DBF while they are still live:
    // read afresh, since the failure may have come at any point of the writes.
    try {
        const std::filesystem::path folder = AliasResolver::resolve(tblJoseki->DatabaseName);
        const auto master = DbfTable::open(folder, "MASTER.DBF", DbfTable::Access::ReadOnly);
        const auto joseki =
            DbfTable::open(folder, tblJoseki->TableName, DbfTable::Access::ReadOnly);
        ByteArena arena;
        int copiedOnly = 0;
        for (const MoveJournal::Pending& p : journal_->pending(*master, *joseki, arena))
            if (selected_.count(p.entry.masterRecno) != 0) ++copiedOnly;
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
    qryMaster->SQL().Clear();
    qryMaster->SQL().Add(kDeleteHead);
    qryMaster->SQL().Add("(");
    AddIdList(*ids, qryMaster->SQL());
    qryMaster->SQL().Add(")");
    qryMaster->SetDeleteGuard(copied_);
    try {
        qryMaster->ExecSQL();
    } catch (const DbError& e) {
        if (!journal_) throw;
        throw DbError(std::string(e.what()) + WhereThingsStand());
    }
    const auto kept = static_cast<int>(copied_.size()) - qryMaster->RowsAffected();
    if (journal_) {
        // The journal keeps only what earlier runs left for lists other than this one.
        std::vector<MoveJournal::Entry> left;
        for (const MoveJournal::Pending& p : pending_)
            if (selected_.count(p.entry.masterRecno) == 0) left.push_back(p.entry);
        journal_->write(left);
    }
    runLock_.reset();
    if (kept > 0)
        throw DbError(
            "除籍表に複写した " + std::to_string(copied_.size()) + " 件のうち " +
            std::to_string(kept) +
            " 件は複写の後に原簿で変更または削除されていたため、原簿から削除していません");
}
