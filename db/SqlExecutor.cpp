#include "SqlExecutor.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "Codepage.h"
#include "DbError.h"
#include "DbfTable.h"

namespace db {
namespace {

struct BytesHash {
    using is_transparent = void;
    std::size_t operator()(BytesView bytes) const { return std::hash<BytesView>{}(bytes); }
};
using LiteralSet = std::unordered_set<Bytes, BytesHash, std::equal_to<>>;

BytesView trimRight(BytesView bytes, bool alsoNul) {
    std::size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == ' ' || (alsoNul && bytes[end - 1] == '\0'))) --end;
    return bytes.substr(0, end);
}

// The IN column of one table and the literals it is compared with.
class Condition {
  public:
    Condition(DbfTable& table, const SqlStatement& statement) {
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
        table_ = table.fileName();
        // A blank literal is null and matches nothing; it is left out of the set.
        for (const Bytes& literal : statement.literals) {
            BytesView key = trimRight(literal, false);
            if (!key.empty()) literals_.emplace(key);
        }
    }

    // Whether a live record's column equals one of the literals (trailing blanks and
    // NULs of the column ignored; a blank column is null and matches nothing).
    bool matches(std::uint32_t recno, BytesView record) const {
        if (DbfTable::isDeleted(record)) return false;
        if (record.size() < std::size_t{offset_} + length_) {
            throw DbError("表 " + table_ + " のレコード " + std::to_string(recno) +
                          " が短すぎます");
        }
        BytesView value = trimRight(record.substr(offset_, length_), true);
        return !value.empty() && literals_.find(value) != literals_.end();
    }

  private:
    std::uint32_t offset_ = 0;
    std::uint32_t length_ = 0;
    std::string table_;
    LiteralSet literals_;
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
    table->scan([&](std::uint32_t recno, BytesView record) {
        if (condition.matches(recno, record)) result.rows.push_back({recno, Bytes(record)});
        return true;
    });
    result.table = std::move(table);
    return result;
}

std::uint32_t SqlExecutor::remove(const SqlStatement& statement, const DeleteGuard* guard) {
    requireKind(statement, SqlStatement::Kind::Delete);
    std::unique_ptr<DbfTable> table =
        DbfTable::open(folder_, statement.table, DbfTable::Access::ReadWrite);
    Condition condition(*table, statement);
    std::uint32_t marked = 0;
    if (guard == nullptr) {
        // The matches are gathered first and marked after the scan, so the scan's
        // block reads never see the table in the middle of being changed by us.
        std::vector<ResultRow> matches;
        table->scan([&](std::uint32_t recno, BytesView record) {
            if (condition.matches(recno, record)) matches.push_back({recno, Bytes(record)});
            return true;
        });
        for (ResultRow& row : matches) {
            if (markIfStillMatching(*table, condition, row.recno, std::move(row.record))) {
                ++marked;
            }
        }
        return marked;
    }
    std::vector<std::uint32_t> recnos;
    recnos.reserve(guard->size());
    for (const auto& entry : *guard) recnos.push_back(entry.first);
    std::sort(recnos.begin(), recnos.end());
    const std::uint32_t count = table->recordCount();
    for (std::uint32_t recno : recnos) {
        if (recno == 0 || recno > count) continue;
        Bytes current = table->readRecord(recno);
        if (!condition.matches(recno, current)) continue;
        if (table->markDeleted(recno, BytesView(guard->at(recno)))) ++marked;
    }
    return marked;
}

}  // namespace db
