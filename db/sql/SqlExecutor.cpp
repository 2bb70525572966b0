#include "SqlExecutor.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "BytesSet.h"
#include "Codepage.h"
#include "DbError.h"
#include "DbfTable.h"
#include "InListMatch.h"
#include "IndexedSelect.h"

namespace db {
namespace {

// The IN column of one table and the literals it is compared with.
class Condition {
  public:
    Condition(const DbfTable& table, const SqlStatement& statement) : table_(table) {
        auto index = table.fieldIndex(statement.column);
        if (!index) {
            throw DbError("表 " + table.fileName() + " に列 " + displayBytes(statement.column) +
                          " がありません");
        }
        const FieldDef& field = table.fields()[*index];
        if (field.type != 'C') {
            throw DbError("表 " + table.fileName() + " の列 " + displayBytes(field.name) +
                          " は文字型ではありません (型 " + std::string(1, field.type) +
                          ")。文字列リテラルとは比べられません");
        }
        offset_ = field.offset;
        length_ = field.length;
        // Literals that can match no value (a blank one among them) are left out of the set,
        // which keeps each once; not sorted, as the index's search needs them: a list of a
        // million IDs would pay for the sort.
        literals_.reserve(statement.literals.size());
        for (const Bytes& literal : statement.literals)
            if (const auto key = InListMatch::literalKey(literal, length_)) literals_.insert(*key);
    }

    // Whether a live record's column matches one of the literals (InListMatch). Throws
    // DbError for a record whose delete flag is damaged (DbfTable::isLive). Safe from
    // several threads.
    bool matches(std::uint32_t recno, BytesView record) const {
        return table_.isLive(recno, record) && matchesValue(recno, record);
    }

    // Whether a record's column matches one of the literals, live or deleted; its delete
    // flag is judged all the same (a damaged one throws, as in matches()).
    bool matchesLiveOrDeleted(std::uint32_t recno, BytesView record) const {
        static_cast<void>(table_.isLive(recno, record));
        return matchesValue(recno, record);
    }

    // The column's value in record, as the match compares it.
    BytesView value(BytesView record) const {
        return InListMatch::columnValue(record.substr(offset_, length_));
    }

  private:
    bool matchesValue(std::uint32_t recno, BytesView record) const {
        if (record.size() < std::size_t{offset_} + length_) {
            throw DbError("表 " + table_.fileName() + " のレコード " + std::to_string(recno) +
                          " が短すぎます");
        }
        const BytesView column = value(record);
        return !column.empty() && literals_.contains(column);
    }

    const DbfTable& table_;
    std::uint32_t offset_ = 0;
    std::uint32_t length_ = 0;
    // The literals, looked up once per record; views into the statement.
    BytesSet literals_;
};

void requireKind(const SqlStatement& statement, SqlStatement::Kind kind) {
    if (statement.kind != kind) {
        throw DbError(
            kind == SqlStatement::Kind::Select
                ? "表 " + displayBytes(statement.table) + " への文は SELECT ではありません"
                : "表 " + displayBytes(statement.table) + " への文は DELETE ではありません");
    }
}

// Marks a record found matching, unless it changed since: when its bytes differ from
// the ones seen, it is read again and marked only if it still matches. Returns whether
// this call marked it.
bool markIfStillMatching(DbfTable& table, const Condition& condition, std::uint32_t recno,
                         Bytes seen) {
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (table.markDeleted(recno, BytesView(seen))) return true;
        seen = table.readRecord(recno);
        if (!condition.matches(recno, seen)) return false;
    }
    throw DbError("表 " + table.fileName() + " のレコード " + std::to_string(recno) +
                  " は他のプログラムが書き換え続けているため削除できません");
}

}  // namespace

ResultSet SqlExecutor::select(const SqlStatement& statement) {
    requireKind(statement, SqlStatement::Kind::Select);
    std::shared_ptr<DbfTable> table =
        DbfTable::open(folder_, statement.table, DbfTable::Access::ReadOnly);
    Condition condition(*table, statement);
    ResultSet result;
    const FieldDef& column = table->fields()[*table->fieldIndex(statement.column)];
    if (!IndexedSelect::select(*table, column, statement.literals, result)) {
        // Deleted records that match are kept apart: the caller may tell a book deleted
        // from one never there without reading the table again.
        table->scan([&](std::uint32_t recno,
                        BytesView record) { return condition.matchesLiveOrDeleted(recno, record); },
                    [&](std::uint32_t recno, BytesView record) {
                        if (table->isLive(recno, record))
                            result.add(recno, record);
                        else
                            result.deleted.push_back(
                                {recno, Bytes(condition.value(record)), Bytes(record)});
                        return true;
                    });
    }
    result.table = std::move(table);
    return result;
}

SqlExecutor::DeleteResult SqlExecutor::remove(const SqlStatement& statement,
                                              const DeleteGuard* guard) {
    requireKind(statement, SqlStatement::Kind::Delete);
    std::unique_ptr<DbfTable> table =
        DbfTable::open(folder_, statement.table, DbfTable::Access::Delete);
    Condition condition(*table, statement);
    DeleteResult result;
    if (guard == nullptr) {
        // The matches are gathered first and marked after the scan, so the scan's
        // block reads never see the table in the middle of being changed by us.
        std::vector<std::pair<std::uint32_t, Bytes>> matches;
        table->scan(
            [&](std::uint32_t recno, BytesView record) { return condition.matches(recno, record); },
            [&](std::uint32_t recno, BytesView record) {
                matches.emplace_back(recno, Bytes(record));
                return true;
            });
        for (auto& [recno, record] : matches) {
            if (markIfStillMatching(*table, condition, recno, std::move(record))) {
                ++result.marked;
            }
        }
        return result;
    }
    // Only the guard's records are visited, in record order. Each is re-read under its lock
    // and marked only if it still holds the bytes the guard saw and still matches.
    std::vector<DbfTable::Expected> targets;
    targets.reserve(guard->size());
    const std::uint32_t count = table->recordCount();
    for (const DbfTable::Expected& e : *guard)
        if (e.recno != 0 && e.recno <= count) targets.push_back(e);
    std::sort(targets.begin(), targets.end(),
              [](const auto& a, const auto& b) { return a.recno < b.recno; });
    const std::vector<DbfTable::MarkOutcome> outcomes = table->markDeletedAll(
        targets,
        [&](std::uint32_t recno, BytesView record) { return condition.matches(recno, record); });
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i] == DbfTable::MarkOutcome::Marked) ++result.marked;
        if (outcomes[i] != DbfTable::MarkOutcome::Busy) continue;
        if (!result.busy.empty()) result.busy += "、";
        result.busy += "レコード " + std::to_string(targets[i].recno) + " (" +
                       displayBytes(statement.column) + " " +
                       displayBytes(condition.value(table->readRecord(targets[i].recno))) + ")";
    }
    if (!result.busy.empty())
        result.busy = "表 " + table->fileName() + " の " + result.busy +
                      " は他の利用者が更新中のため削除できません";
    return result;
}

}  // namespace db
