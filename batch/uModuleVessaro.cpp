#include "uModuleVessaro.h"

#include <chrono>
#include <ctime>

#include "Codepage.h"
#include "DbError.h"
#include "Exception.h"

using namespace db;

namespace {

const char* const kSelectHead = "SELECT * FROM 'MASTER.DBF' WHERE MS_BOOKID IN";
const char* const kDeleteHead = "DELETE FROM 'MASTER.DBF' WHERE MS_BOOKID IN";

Date systemToday() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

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

std::vector<TModuleVessaro::CopyColumn> TModuleVessaro::CopyColumns() const {
    return {
        {"MS_BOOKID", tblJosekiMS_BOOKID},   {"MS_FUKUHON", tblJosekiMS_FUKUHON},
        {"MS_FUKUID", tblJosekiMS_FUKUID},   {"MS_SKUBUN", tblJosekiMS_SKUBUN},
        {"MS_KKUBUN", tblJosekiMS_KKUBUN},   {"MS_SEIKYU", tblJosekiMS_SEIKYU},
        {"MS_UKEIRE", tblJosekiMS_UKEIRE},   {"MS_ISBN", tblJosekiMS_ISBN},
        {"MS_SYOMEI", tblJosekiMS_SYOMEI},   {"MS_SYOKANA", tblJosekiMS_SYOKANA},
        {"MS_CHOSYA", tblJosekiMS_CHOSYA},   {"MS_CHOKANA", tblJosekiMS_CHOKANA},
        {"MS_NAIYO", tblJosekiMS_NAIYO},     {"MS_KENMEI", tblJosekiMS_KENMEI},
        {"MS_SYUNEN", tblJosekiMS_SYUNEN},   {"MS_SYUPAN", tblJosekiMS_SYUPAN},
        {"MS_PAGE", tblJosekiMS_PAGE},       {"MS_OOKISA", tblJosekiMS_OOKISA},
        {"MS_KINGAKU", tblJosekiMS_KINGAKU}, {"MS_KOUNYU", tblJosekiMS_KOUNYU},
        {"MS_HIMOKU", tblJosekiMS_HIMOKU},   {"MS_SYOZAI", tblJosekiMS_SYOZAI},
        {"MS_MEMO", tblJosekiMS_MEMO},       {"MS_BLOB", tblJosekiMS_BLOB},
        {"MS_KYUID", tblJosekiMS_KYUID},     {"MS_UPLDATE", tblJosekiMS_UPLDATE},
        {"MS_TMARK", tblJosekiMS_TMARK},     {"MS_TDATE", tblJosekiMS_TDATE},
        {"MS_TZENKAI", tblJosekiMS_TZENKAI}, {"MS_TFMSUU", tblJosekiMS_TFMSUU},
        {"MS_TFMHATU", tblJosekiMS_TFMHATU}, {"MS_TFMKIN", tblJosekiMS_TFMKIN},
    };
}

Date TModuleVessaro::Today() const { return today_ ? today_() : systemToday(); }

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
    for (const CopyColumn& column : CopyColumns()) {
        const TField* source = qryMaster->FindField(column.name);
        if (source == nullptr) return {};
        sources.push_back({source, column.field});
    }
    return sources;
}

void TModuleVessaro::PostCopy(const std::vector<CopySource>& sources) {
    tblJoseki->Append();
    if (sources.empty()) {
        for (const CopyColumn& column : CopyColumns())
            column.field->Assign(qryMaster->FieldByName(column.name));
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
    qryMaster->Open();
    return qryMaster->Active() ? qryMaster->RecordCount() : 0;
}

void TModuleVessaro::CloseMaster() { qryMaster->Close(); }

int TModuleVessaro::TransferToJoseki() {
    if (!qryMaster->Active()) throw Exception(messages::kMasterClosed);
    tblJoseki->Open();
    const std::vector<CopySource> sources = CopySources();
    const int total = qryMaster->RecordCount();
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
    for (qryMaster->First(); !qryMaster->Eof(); qryMaster->Next()) {
        try {
            PostCopy(sources);
        } catch (const DbError& e) {
            throw DbError("蔵書 " + currentBookId(*qryMaster) +
                          " は除籍表に複写できません: " + e.what());
        }
    }

    // The copies go out in selection order, so qryMaster's rows follow the written groups.
    int count = 0;
    qryMaster->First();
    while (const std::size_t written = tblJoseki->ApplyUpdates(kCopyGroup)) {
        for (std::size_t i = 0; i < written; ++i, qryMaster->Next()) {
            KeepCopied();
            ++count;
            if (OnProgress) OnProgress(count, total);
        }
    }
    tblJoseki->Close();
    return count;
}

void TModuleVessaro::DeleteMaster(const IdList* ids) {
    if (ids == nullptr || ids->empty()) throw Exception(messages::kWholeCollection);
    qryMaster->SQL().Clear();
    qryMaster->SQL().Add(kDeleteHead);
    qryMaster->SQL().Add("(");
    AddIdList(*ids, qryMaster->SQL());
    qryMaster->SQL().Add(")");
    qryMaster->SetDeleteGuard(copied_);
    qryMaster->ExecSQL();
    const auto kept = static_cast<int>(copied_.size()) - qryMaster->RowsAffected();
    if (kept > 0)
        throw DbError(
            "除籍表に複写した " + std::to_string(copied_.size()) + " 件のうち " +
            std::to_string(kept) +
            " 件は複写の後に原簿で変更または削除されていたため、原簿から削除していません");
}
