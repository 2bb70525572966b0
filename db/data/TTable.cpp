#include "TTable.h"

#include <algorithm>
#include <span>

#include "AliasResolver.h"
#include "DbError.h"

namespace db {

TTable::TTable(TComponent* owner) : TDataSet(owner) {}

TTable::~TTable() { Close(); }

void TTable::Open() {
    if (active_) return;
    if (TableType != TTableType::ttDBase && TableType != TTableType::ttDefault) {
        throw DbError("テーブルの種類が dBASE ではありません (" + TableName + ")");
    }
    try {
        const std::filesystem::path folder = AliasResolver::resolve(DatabaseName);
        table_ = DbfTable::open(
            folder, TableName, ReadOnly ? DbfTable::Access::ReadOnly : DbfTable::Access::ReadWrite);
        const std::string name = table_->fileName();
        for (TField* field : Fields()) {
            const auto index = table_->fieldIndex(field->FieldName());
            if (!index) {
                throw DbError("フィールド '" + field->FieldName() + "' が見つかりません (" + name +
                              ")");
            }
            const FieldDef& column = table_->fields()[*index];
            if (!field->AcceptsColumn(column)) {
                throw DbError("フィールド " + field->FieldName() +
                              " の型が一致しません: フィールドは " +
                              FieldTypeName(field->DataType()) + "、" + name + " の列は " +
                              column.typeText());
            }
            BindField(*field, *index);
        }
        active_ = true;
    } catch (...) {
        Close();  // leaves the table closed; the error itself goes on to the caller
        throw;
    }
}

void TTable::Close() {
    // An unfinished run waits for the part it is writing, and leaves its index to be keyed
    // by the next append.
    run_.reset();
    pending_.reset();
    CancelUpdates();
    cachedBytes_.clear();
    // Cleared after run_ is gone, because its thread may read these records until it is joined.
    writing_.clear();
    writingBytes_.clear();
    active_ = false;
    UnbindFields();
    // The table goes after run_, which holds a reference to it.
    table_.reset();
}

void TTable::Append() {
    if (!active_) throw DbError("テーブルが閉じています (" + DisplayName() + ")");
    pending_.emplace(table_->fields().size(), Value{});
    // An entry that is set here takes precedence over the column's value in pending_. The old
    // views are dropped before the resize below, which may move the bytes they point to.
    exact_.assign(table_->fields().size(), std::nullopt);
    exactBytes_.resize(table_->info().recordLength);
}

void TTable::Post() {
    if (!active_ || !pending_) {
        throw DbError("書き込むレコードがありません: Append されていません (" + DisplayName() +
                      ")");
    }
    if (CachedUpdates) {
        cached_.push_back(table_->encodeRecord(*pending_, cachedBytes_, &exact_));
    } else {
        table_->append(*pending_);
    }
    pending_.reset();
}

std::size_t TTable::ApplyUpdates(std::size_t limit, const DbfTable::BeforeAppend& before,
                                 std::uint64_t beforeBytes) {
    // With 10 records in cached_, applied_ at 4 and a limit of 100, n is 6.
    const std::size_t n = std::min(limit, UpdatesPending());
    if (n == 0) return 0;
    if (!active_) throw DbError("テーブルが閉じています (" + DisplayName() + ")");
    if (!run_) {
        table_->appendEncoded(std::span(cached_).subspan(applied_, n), before, beforeBytes);
    } else if (applied_ + n < cached_.size()) {
        // Later records stay behind in cached_, so the buffers cannot change places and this part
        // is written before the call returns.
        run_->append(std::span(cached_).subspan(applied_, n), before, beforeBytes);
    } else {
        // The whole cache: written in the background while the next records are kept in
        // the other buffer (the run waited for the part written from it).
        run_->append(std::span(cached_).subspan(applied_, n), before, beforeBytes, true);
        // Swapping vectors exchanges their storage, so the span just handed to the run still
        // points at the same records, now held by writing_.
        std::swap(cached_, writing_);
        std::swap(cachedBytes_, writingBytes_);
        // Empties the lists of the part before this one, which the swap brought here, and sets
        // applied_ back to 0.
        CancelUpdates();
        return n;
    }
    // Written records are only skipped until the cache is used up: with 10 kept, a first call with
    // limit 5 sets applied_ to 5 and a second one empties the cache.
    applied_ += n;
    if (applied_ == cached_.size()) CancelUpdates();
    return n;
}

const EncodedRecord& TTable::LastUpdate() const {
    if (UpdatesPending() == 0)
        throw DbError("書き込まれていないレコードがありません (" + DisplayName() + ")");
    return cached_.back();
}

void TTable::DropLastUpdate() {
    if (UpdatesPending() > 0) cached_.pop_back();
    // With 5 records and applied_ at 4, the pop leaves only written ones, so the whole cache can
    // start over.
    if (UpdatesPending() == 0) CancelUpdates();
}

std::uint64_t TTable::IndexSpaceBound(std::size_t rows) const {
    if (!active_) throw DbError("テーブルが閉じています (" + DisplayName() + ")");
    return table_->indexSpaceBound(rows);
}

void TTable::BeginAppendRun() {
    if (!active_) throw DbError("テーブルが閉じています (" + DisplayName() + ")");
    if (!run_) run_ = std::make_unique<DbfAppendRun>(*table_);
}

void TTable::FinishAppendRun() {
    if (!run_) return;
    // The thread may still be reading writing_, so it must end before the buffers are cleared.
    // When this or finish() throws, run_ stays set until AbandonAppendRun or Close ends it.
    run_->wait();
    // The index's keys are inserted a tag at a time, which wants memory: the cache's
    // blocks, kept for the next records, go first when nothing is kept in them.
    writing_.clear();
    writingBytes_.clear();
    if (UpdatesPending() == 0) cachedBytes_.clear();
    run_->finish();
    run_.reset();
}

std::string TTable::AbandonAppendRun() {
    if (!run_) return "";
    std::string failure;
    try {
        run_->wait();
    } catch (const DbError& e) {
        failure = e.what();
    }
    run_.reset();
    writing_.clear();
    writingBytes_.rewind();
    return failure;
}

void TTable::CancelUpdates() {
    cached_.clear();
    cachedBytes_.rewind();  // the memory is used again by the next records kept
    applied_ = 0;
}

Value TTable::ColumnValue(std::size_t column) const {
    if (!pending_) throw DbError("現在のレコードがありません (" + DisplayName() + ")");
    if (exact_.at(column)) return table_->decode(column, exactBytes_);
    return pending_->at(column);
}

bool TTable::SetColumnBytes(std::size_t column, BytesView bytes) {
    if (!pending_ || !CachedUpdates) return false;
    const FieldDef& f = table_->fields().at(column);
    // The bytes are copied without padding, so the length must match exactly. A memo column stores
    // a pointer, not its content, and cannot be set this way.
    if (bytes.size() != f.length || f.isMemoType()) return false;
    // exactBytes_ is laid out like a record: a column at offset 11 with length 4 fills bytes 11 to
    // 14.
    std::copy(bytes.begin(), bytes.end(), exactBytes_.begin() + f.offset);
    exact_[column] = BytesView(exactBytes_).substr(f.offset, f.length);
    pending_->at(column) = Value{};
    return true;
}

void TTable::SetColumnValue(std::size_t column, Value value) {
    if (!pending_) {
        throw DbError("レコードを編集していません: 先に Append が必要です (" + DisplayName() + ")");
    }
    pending_->at(column) = std::move(value);
    // The last assignment wins: bytes set earlier would otherwise still hide the new value.
    exact_.at(column).reset();
}

DbfTable* TTable::BoundTable() const { return table_.get(); }

std::string TTable::DisplayName() const { return table_ ? table_->fileName() : TableName; }

}  // namespace db
