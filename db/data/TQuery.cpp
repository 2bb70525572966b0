/*
 * Runs a SQL statement over table files: Open parses and selects, then builds one bound field per
 * supported column, while ExecSQL runs a DELETE. The rows sit in result_ and current_ walks them,
 * ending one past the last. A field read goes through ColumnValue or ColumnBytes to RecordBytes,
 * which has LoadCurrent fetch a window of records when the result did not keep their bytes.
 * Changing the SQL text closes the query, so Open must be called again before rows can be read.
 */
#include "TQuery.h"

#include "AliasResolver.h"
#include "DbError.h"
#include "SqlExecutor.h"
#include "SqlParser.h"
#include "TAutoIncField.h"
#include "TBlobField.h"
#include "TBooleanField.h"
#include "TDateField.h"
#include "TDateTimeField.h"
#include "TFloatField.h"
#include "TIntegerField.h"
#include "TMemoField.h"
#include "TSmallintField.h"
#include "TStringField.h"

namespace db {

namespace {

// The field object for a result column, of the kind its type gives; null for a
// column type that has no field kind (such a column cannot be read by name).
TField* createField(TQuery* query, const FieldDef& column) {
    switch (column.type) {
        case 'C':
            return new TStringField(query, query, column.name, column.length);
        case 'L':
            return new TBooleanField(query, query, column.name);
        case 'N':
        case 'F':
            // Whole numbers are split by width: N(4,0) becomes a smallint, N(9,0) an integer, and
            // N(10,0) a float, since ten digits can exceed 2147483647. N(8,2) is a float for its
            // decimals.
            if (column.decimals > 0 || column.length > 9) {
                return new TFloatField(query, query, column.name);
            }
            if (column.length <= 4) return new TSmallintField(query, query, column.name);
            return new TIntegerField(query, query, column.name);
        case 'D':
            return new TDateField(query, query, column.name);
        case 'M':
            return new TMemoField(query, query, column.name, column.length);
        case 'B':
            return new TBlobField(query, query, column.name, column.length,
                                  TFieldType::ftTypedBinary);
        case 'G':
            return new TBlobField(query, query, column.name, column.length, TFieldType::ftDBaseOle);
        case 'I':
            return new TIntegerField(query, query, column.name);
        case '+':
            return new TAutoIncField(query, query, column.name);
        case 'O':
            return new TFloatField(query, query, column.name);
        case '@':
            return new TDateTimeField(query, query, column.name);
        default:
            return nullptr;
    }
}

}  // namespace

TQuery::TQuery(TComponent* owner) : TDataSet(owner) {
    sql_.OnChange = [this] { Close(); };
}

TQuery::~TQuery() {
    // The handler calls Close, so it is removed before teardown; Close then deletes the query's
    // fields while result_ and the field list still exist.
    sql_.OnChange = nullptr;
    Close();
}

void TQuery::Open() {
    if (active_) return;
    try {
        const std::filesystem::path folder = AliasResolver::resolve(DatabaseName);
        const SqlStatement statement = SqlParser::parse(sql_.Text());
        tableName_ = statement.table;
        if (statement.kind != SqlStatement::Kind::Select) {
            throw DbError(
                "クエリを開けません: 結果を返さない文です (DELETE は ExecSQL で実行します, " +
                tableName_ + ")");
        }
        result_ = SqlExecutor(folder).select(statement);
        const auto& columns = result_.table->fields();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // A column without a field kind is skipped but still uses up its index, so later
            // fields keep their true column. BindField reads result_.table, which therefore must
            // be set first.
            if (TField* field = createField(this, columns[i])) BindField(*field, i);
        }
        current_ = 0;
        windowFirst_ = windowEnd_ = 0;
        active_ = true;
    } catch (...) {
        Close();  // drops what was built; the error itself goes on to the caller
        throw;
    }
}

void TQuery::Close() {
    active_ = false;
    UnbindFields();
    // A copy is walked because deleting a field makes it remove itself from the list.
    const std::vector<TField*> fields = Fields();
    for (TField* field : fields) {
        if (field->Owner() == this) delete field;
    }
    result_ = ResultSet{};
    current_ = 0;
    window_ = Bytes();
    windowFirst_ = windowEnd_ = 0;
}

int TQuery::RecordCount() const { return active_ ? static_cast<int>(result_.rows.size()) : 0; }

void TQuery::First() {
    if (!active_) throw DbError("クエリが閉じています (" + DisplayName() + ")");
    current_ = 0;
}

void TQuery::Next() {
    if (!active_) throw DbError("クエリが閉じています (" + DisplayName() + ")");
    if (current_ < result_.rows.size()) ++current_;
}

void TQuery::LoadCurrent() const {
    if (result_.bytesKept() || current_ >= result_.rows.size()) return;
    if (current_ >= windowFirst_ && current_ < windowEnd_) return;
    constexpr std::size_t kWindow = std::size_t{1} << 20;  // bytes of records read at a time
    const std::size_t recLen = result_.table->info().recordLength;
    // With 100-byte records a window holds 1048576 / 100 = 10485 rows; a record longer than the
    // window gives 0, which max raises to 1.
    const std::size_t end =
        std::min(result_.rows.size(), current_ + std::max<std::size_t>(1, kWindow / recLen));
    std::vector<std::uint32_t> recnos;
    recnos.reserve(end - current_);
    for (std::size_t i = current_; i < end; ++i) recnos.push_back(result_.rows[i].recno);
    // The old views point into window_, and resize may move that buffer, so they are dropped
    // first.
    for (std::size_t i = windowFirst_; i < windowEnd_; ++i) result_.rows[i].record = {};
    window_.resize((end - current_) * recLen);
    // The window counts as empty until the read is finished: if the callback throws, no row passes
    // for loaded and the next call reads again.
    windowFirst_ = windowEnd_ = current_;
    std::size_t row = current_;
    result_.table->readRecords(recnos, [&](std::uint32_t recno, BytesView record) {
        // Rows are matched by position, so records must arrive in the order of recnos. The hash
        // taken at selection tells whether a record has changed since.
        if (DbfTable::contentHash(record) != result_.hashes[row] ||
            !result_.table->isLive(recno, record))
            throw DbError("表 " + DisplayName() + " のレコード " + std::to_string(recno) +
                          " は選択の後に他のプログラムで変更されました。もう一度実行してください");
        char* at = window_.data() + (row - current_) * recLen;
        std::copy(record.begin(), record.end(), at);
        result_.rows[row].record = BytesView(at, recLen);
        ++row;
    });
    windowEnd_ = end;
}

bool TQuery::Eof() const { return !active_ || current_ >= result_.rows.size(); }

std::uint32_t TQuery::RecNo() const {
    if (Eof()) throw DbError("現在のレコードがありません (" + DisplayName() + ")");
    return result_.rows[current_].recno;
}

// The view may point into window_, so it holds only until a later call loads another window or the
// query closes.
BytesView TQuery::RecordBytes() const {
    if (Eof()) throw DbError("現在のレコードがありません (" + DisplayName() + ")");
    LoadCurrent();
    return result_.rows[current_].record;
}

std::uint64_t TQuery::RecordHash() const {
    const BytesView record = RecordBytes();
    return result_.bytesKept() ? DbfTable::contentHash(record) : result_.hashes[current_];
}

void TQuery::ExecSQL() {
    if (active_) {
        throw DbError("クエリが開いているため文を実行できません (" + DisplayName() + ")");
    }
    const std::filesystem::path folder = AliasResolver::resolve(DatabaseName);
    const SqlStatement statement = SqlParser::parse(sql_.Text());
    tableName_ = statement.table;
    if (statement.kind != SqlStatement::Kind::Delete) {
        throw DbError("文を実行できません: SELECT は Open で開きます (" + tableName_ + ")");
    }
    rowsAffected_ = 0;
    const SqlExecutor::DeleteResult result =
        SqlExecutor(folder).remove(statement, guard_.has_value() ? &*guard_ : nullptr);
    // Stored before the busy error is thrown, so the count of marked records is kept even when the
    // call fails.
    rowsAffected_ = static_cast<int>(result.marked);
    if (!result.busy.empty()) throw DbError(result.busy);
}

Value TQuery::ColumnValue(std::size_t column) const {
    return result_.table->decode(column, RecordBytes());
}

void TQuery::SetColumnValue(std::size_t, Value) {
    throw DbError("クエリの結果は読み取り専用です (" + DisplayName() + ")");
}

DbfTable* TQuery::BoundTable() const { return result_.table.get(); }

std::optional<BytesView> TQuery::ColumnBytes(std::size_t column) const {
    const BytesView record = RecordBytes();
    const FieldDef& f = result_.table->fields().at(column);
    // A column at offset 11 with length 8 needs 19 bytes; for a shorter record nullopt sends
    // Assign back to the decoded value.
    if (record.size() < f.offset + f.length) return std::nullopt;
    return record.substr(f.offset, f.length);
}

// Close leaves tableName_ alone, so messages still name the table of the last parsed statement
// after the result is gone.
std::string TQuery::DisplayName() const {
    if (result_.table) return result_.table->fileName();
    return tableName_.empty() ? std::string("クエリ") : tableName_;
}

}  // namespace db
