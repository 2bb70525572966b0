#include "Reinstatement.h"

#include <algorithm>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "AsciiText.h"
#include "Codepage.h"
#include "DbError.h"
#include "DbfTable.h"
#include "InListMatch.h"
#include "RegisterSchema.h"
#include "ReinstateJournal.h"
#include "ResultSet.h"
#include "RunLock.h"
#include "SqlExecutor.h"
#include "SqlStatement.h"

using namespace db;

namespace {

// A record with a listed book ID, as read.
struct Found {
    std::uint32_t recno = 0;
    Bytes record;
};
// The records of a table with each book ID (trailing blanks removed), live and deleted, in
// record order.
using ById = std::map<Bytes, std::vector<Found>, std::less<>>;

const FieldDef& bookIdColumn(const DbfTable& table) {
    const auto index = table.fieldIndex("MS_BOOKID");
    if (!index) throw table.error("に列 MS_BOOKID がありません");
    return table.fields()[*index];
}

// The records of table whose MS_BOOKID matches one of ids as a SELECT's IN list matches
// it (InListMatch), deleted ones too: found as the deaccession's select finds them
// (SqlExecutor: through the production index, or in one scan), with their bytes.
ById findById(DbfTable& table, const std::filesystem::path& folder, const std::vector<Bytes>& ids) {
    ById found;
    if (ids.empty()) return found;
    const FieldDef& column = bookIdColumn(table);
    SqlStatement select;
    select.table = table.fileName();
    select.column = "MS_BOOKID";
    select.literals = ids;
    ResultSet result = SqlExecutor(folder).select(select);
    const auto add = [&](std::uint32_t recno, BytesView record) {
        static_cast<void>(table.isLive(recno, record));  // a damaged flag refused
        const BytesView value =
            InListMatch::columnValue(record.substr(column.offset, column.length));
        found[Bytes(value)].push_back({recno, Bytes(record)});
    };
    const auto take = [&](DeletedMatch& d) {
        static_cast<void>(table.isLive(d.recno, d.record));
        found[std::move(d.value)].push_back({d.recno, std::move(d.record)});
    };
    // The live rows' bytes as the select kept them (read again when it kept none), the
    // deleted records' as it saw them; each book's records in record order.
    if (result.bytesKept()) {
        for (const ResultRow& row : result.rows) add(row.recno, row.record);
    } else {
        std::vector<std::uint32_t> recnos;
        recnos.reserve(result.rows.size());
        for (const ResultRow& row : result.rows) recnos.push_back(row.recno);
        table.readRecords(recnos, add);
    }
    for (DeletedMatch& d : result.deleted) take(d);
    for (auto& [id, records] : found)
        std::sort(records.begin(), records.end(),
                  [](const Found& a, const Found& b) { return a.recno < b.recno; });
    return found;
}

const std::vector<Found>& recordsOf(const ById& byId, BytesView id) {
    static const std::vector<Found> none;
    const auto at = byId.find(id);
    return at == byId.end() ? none : at->second;
}

std::string recnoList(const std::vector<std::uint32_t>& recnos) {
    std::string text;
    for (const std::uint32_t r : recnos) text += (text.empty() ? "" : "、") + std::to_string(r);
    return text;
}

}  // namespace

// The register's two tables and journal, the records of the books looked at, and the
// steps of a run over them.
class Reinstatement::Register {
  public:
    Register(const std::filesystem::path& folder, DbfTable::Access access) : folder_(folder) {
        master_ = DbfTable::open(folder, "MASTER.DBF", access);
        joseki_ = DbfTable::open(folder, "JOSEKI.DBF", access);
        // The recall gives back keys and the marks take them out: an index the engine
        // cannot keep so refuses the run before anything is written (also a dry run).
        master_->requireIndexKeepsDeleted();
        joseki_->requireIndexKeepsDeleted();
        journal_.emplace(folder, master_->info().recordLength, joseki_->info().recordLength);
        for (const RegisterSchema::Column& c : RegisterSchema::copiedColumns()) {
            const auto m = master_->fieldIndex(c.name);
            const auto j = joseki_->fieldIndex(c.name);
            if (!m) throw master_->error(std::string("に列 ") + c.name + " がありません");
            if (!j) throw joseki_->error(std::string("に列 ") + c.name + " がありません");
            columns_.push_back({*m, *j, c.name});
        }
    }

    // Reads the journal an interrupted run left and the records of the listed books and of
    // the journal's.
    void read(const IdList& ids) {
        pending_ = journal_->read();
        std::vector<Bytes> wanted = ids;
        if (pending_)
            for (const ReinstateJournal::Entry& e : *pending_) wanted.push_back(e.id);
        // The two tables are looked at side by side: each select reads only its own table.
        std::future<ById> copies =
            std::async(std::launch::async, [&] { return findById(*joseki_, folder_, wanted); });
        try {
            masters_ = findById(*master_, folder_, wanted);
        } catch (...) {
            copies.wait();
            throw;
        }
        copies_ = copies.get();
        if (pending_)
            for (const ReinstateJournal::Entry& e : *pending_) resolvePending(e);
    }

    // The outcome of list entry id (not yet seen in the list); a book to reinstate is added
    // to the pairs to write.
    Outcome classify(BytesView entry) {
        Outcome out;
        out.id = Bytes(entry);
        const std::optional<BytesView> key =
            InListMatch::literalKey(entry, bookIdColumn(*master_).length);
        if (AsciiText::isBlank(entry, Padding::Blanks)) {
            out.kind = Kind::Blank;
            return out;
        }
        if (!key) {
            out.kind = Kind::NotInRegister;
            return out;
        }
        if (!seen_.insert(Bytes(*key)).second) {
            out.kind = Kind::Repeated;
            return out;
        }
        const auto completing = completing_.find(*key);
        if (completing != completing_.end()) {
            out.kind = Kind::Completed;
            out.masterRecno = completing->second.masterRecno;
            out.josekiRecno = completing->second.josekiRecno;
            return out;
        }
        classifyRecords(*key, out);
        if (out.kind == Kind::Reinstated)
            pairs_.push_back({out.masterRecno, out.josekiRecno,
                              DbfTable::contentHash(masterRecord(*key, out.masterRecno)),
                              DbfTable::contentHash(copyRecord(*key, out.josekiRecno)),
                              Bytes(*key)});
        return out;
    }

    // The journal's pairs a completion would still change: a master record still deleted,
    // or a copy still live.
    std::size_t unfinishedPending() const {
        std::size_t count = 0;
        for (const auto& [id, e] : completing_) {
            const bool recalled = master_->isLive(e.masterRecno, masterRecord(id, e.masterRecno));
            const bool marked = e.josekiRecno == 0 ||
                                !joseki_->isLive(e.josekiRecno, copyRecord(id, e.josekiRecno));
            if (!recalled || !marked) ++count;
        }
        return count;
    }

    // Whether there is anything to write: pairs to reinstate, or a journal to complete.
    bool anyWrites() const { return !pairs_.empty() || pending_.has_value(); }

    // Before the first write: every key the records get in an index is made (a key that
    // cannot be made refuses the run with nothing written, the journal included).
    void requireKeys() const {
        std::vector<DbfTable::NumberedRecord> recalled;
        std::vector<DbfTable::NumberedRecord> marked;
        for (const ReinstateJournal::Entry& e : allPairs()) {
            Bytes m = masterRecord(e.id, e.masterRecno);
            m[0] = DbfTable::kLiveFlag;
            recalled.push_back({e.masterRecno, std::move(m)});
            if (e.josekiRecno == 0) continue;
            Bytes c = copyRecord(e.id, e.josekiRecno);
            c[0] = DbfTable::kDeletedFlag;
            marked.push_back({e.josekiRecno, std::move(c)});
        }
        master_->requireKeysOf(recalled);
        joseki_->requireKeysOf(marked);
    }

    // The writes, in order: the journal, the recalls, the marks, the journal removed.
    // Returns the failure of each pair not done, by book ID; the journal then stays.
    std::map<Bytes, std::string> write() {
        const std::vector<ReinstateJournal::Entry> pairs = allPairs();
        if (!pairs.empty()) journal_->write(pairs);
        std::map<Bytes, std::string> failed;
        const std::vector<bool> recalled = recall(pairs, failed);
        markCopies(pairs, recalled, failed);
        if (failed.empty()) journal_->remove();
        return failed;
    }

  private:
    struct CopiedColumn {
        std::size_t master;
        std::size_t joseki;
        const char* name;
    };

    // A pair the journal names, found again by book ID and content (a PACK may have moved
    // the records since). A pair whose master record is gone or changed names nothing
    // left to complete and is dropped; one whose copy is gone (packed away, so marked
    // deleted before) needs its recall only.
    void resolvePending(const ReinstateJournal::Entry& e) {
        const auto byHash = [](const std::vector<Found>& records, std::uint32_t at,
                               std::uint64_t hash) -> const Found* {
            const Found* match = nullptr;
            for (const Found& f : records) {
                if (DbfTable::contentHash(f.record) != hash) continue;
                if (f.recno == at) return &f;
                if (match == nullptr) match = &f;
            }
            return match;
        };
        const Found* m = byHash(recordsOf(masters_, e.id), e.masterRecno, e.masterHash);
        if (m == nullptr) return;
        const Found* c = byHash(recordsOf(copies_, e.id), e.josekiRecno, e.josekiHash);
        ReinstateJournal::Entry now = e;
        now.masterRecno = m->recno;
        now.josekiRecno = c ? c->recno : 0;
        completing_.emplace(e.id, now);
    }

    void classifyRecords(BytesView id, Outcome& out) {
        const std::vector<Found>& masters = recordsOf(masters_, id);
        const std::vector<Found>& copies = recordsOf(copies_, id);
        std::vector<const Found*> deleted;
        for (const Found& m : masters) {
            if (master_->isLive(m.recno, m.record)) {
                out.kind = Kind::LiveAlready;
                out.masterRecno = m.recno;
                return;
            }
            deleted.push_back(&m);
        }
        std::vector<const Found*> live;
        for (const Found& c : copies)
            if (joseki_->isLive(c.recno, c.record)) live.push_back(&c);
        if (deleted.empty()) {
            out.kind = copies.empty() ? Kind::NotInRegister : Kind::PackedAway;
            if (!copies.empty())
                out.josekiRecno = live.empty() ? copies.back().recno : live.back()->recno;
            return;
        }
        out.masterRecno = deleted.back()->recno;
        if (copies.empty()) {
            out.kind = Kind::CopyMissing;
            return;
        }
        if (live.empty()) {
            out.kind = Kind::CopyDeleted;
            out.josekiRecno = copies.back().recno;
            return;
        }
        std::vector<std::pair<const Found*, const Found*>> equal;
        for (const Found* m : deleted)
            for (const Found* c : live)
                if (differences(m->record, c->record).empty()) equal.emplace_back(m, c);
        if (equal.empty()) {
            out.kind = Kind::Differs;
            out.josekiRecno = live.back()->recno;
            const std::vector<std::string> columns =
                differences(deleted.back()->record, live.back()->record);
            for (const std::string& name : columns)
                out.error += (out.error.empty() ? "" : "、") + name;
            return;
        }
        if (equal.size() > 1) {
            out.kind = Kind::Ambiguous;
            std::set<std::uint32_t> ms;
            std::set<std::uint32_t> cs;
            for (const auto& [m, c] : equal) {
                ms.insert(m->recno);
                cs.insert(c->recno);
            }
            out.error = "原簿のレコード " + recnoList({ms.begin(), ms.end()}) +
                        "、除籍表のレコード " + recnoList({cs.begin(), cs.end()});
            return;
        }
        out.kind = Kind::Reinstated;
        out.masterRecno = equal.front().first->recno;
        out.josekiRecno = equal.front().second->recno;
    }

    // The copied columns in which a master record and a JOSEKI.DBF record differ, value
    // for value (memo and binary columns by content).
    std::vector<std::string> differences(BytesView master, BytesView copy) const {
        std::vector<std::string> names;
        for (const CopiedColumn& c : columns_) {
            // Columns laid out alike holding the same bytes hold the same value; any other
            // pair is decoded (memo and binary content read) and compared as values.
            const FieldDef& m = master_->fields()[c.master];
            const FieldDef& j = joseki_->fields()[c.joseki];
            if (!m.isMemoType() && m.type == j.type && m.length == j.length &&
                m.decimals == j.decimals &&
                master.substr(m.offset, m.length) == copy.substr(j.offset, j.length))
                continue;
            if (master_->decode(c.master, master) != joseki_->decode(c.joseki, copy))
                names.emplace_back(c.name);
        }
        return names;
    }

    const Bytes& masterRecord(BytesView id, std::uint32_t recno) const {
        for (const Found& f : recordsOf(masters_, id))
            if (f.recno == recno) return f.record;
        throw master_->error("のレコード " + std::to_string(recno) + " が見つかりません");
    }
    const Bytes& copyRecord(BytesView id, std::uint32_t recno) const {
        for (const Found& f : recordsOf(copies_, id))
            if (f.recno == recno) return f.record;
        throw joseki_->error("のレコード " + std::to_string(recno) + " が見つかりません");
    }

    // The journal's pairs still to complete, then this run's.
    std::vector<ReinstateJournal::Entry> allPairs() const {
        std::vector<ReinstateJournal::Entry> pairs;
        for (const auto& [id, e] : completing_) pairs.push_back(e);
        pairs.insert(pairs.end(), pairs_.begin(), pairs_.end());
        return pairs;
    }

    // Recalls the pairs' master records; returns for each whether it is live now with the
    // bytes the pair names.
    std::vector<bool> recall(const std::vector<ReinstateJournal::Entry>& pairs,
                             std::map<Bytes, std::string>& failed) {
        std::vector<std::size_t> order(pairs.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return pairs[a].masterRecno < pairs[b].masterRecno;
        });
        std::vector<DbfTable::Expected> expected;
        expected.reserve(order.size());
        for (const std::size_t i : order)
            expected.push_back({pairs[i].masterRecno, pairs[i].masterHash});
        const std::vector<DbfTable::MarkOutcome> outcomes =
            expected.empty() ? std::vector<DbfTable::MarkOutcome>{} : master_->recallAll(expected);
        std::vector<bool> live(pairs.size(), false);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const ReinstateJournal::Entry& e = pairs[order[k]];
            if (outcomes[k] == DbfTable::MarkOutcome::Busy) {
                failed[e.id] =
                    master_->busyMessage(" のレコード " + std::to_string(e.masterRecno) + " ");
                continue;
            }
            if (outcomes[k] == DbfTable::MarkOutcome::Marked) {
                live[order[k]] = true;
                continue;
            }
            // Live already (an earlier run's recall), or changed by another program since.
            const Bytes now = master_->readRecord(e.masterRecno);
            if (master_->isLive(e.masterRecno, now) && DbfTable::contentHash(now) == e.masterHash)
                live[order[k]] = true;
            else
                failed[e.id] = master_->fileName() + " のレコード " +
                               std::to_string(e.masterRecno) +
                               " が確認の後に他のプログラムで変更されました";
        }
        return live;
    }

    // Marks deleted the copies of the pairs whose master records are live.
    void markCopies(const std::vector<ReinstateJournal::Entry>& pairs,
                    const std::vector<bool>& recalled, std::map<Bytes, std::string>& failed) {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < pairs.size(); ++i)
            if (recalled[i] && pairs[i].josekiRecno != 0) order.push_back(i);
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return pairs[a].josekiRecno < pairs[b].josekiRecno;
        });
        std::vector<DbfTable::Expected> expected;
        expected.reserve(order.size());
        for (const std::size_t i : order)
            expected.push_back({pairs[i].josekiRecno, pairs[i].josekiHash});
        if (expected.empty()) return;
        const std::vector<DbfTable::MarkOutcome> outcomes = joseki_->markDeletedAll(expected);
        for (std::size_t k = 0; k < order.size(); ++k) {
            const ReinstateJournal::Entry& e = pairs[order[k]];
            if (outcomes[k] == DbfTable::MarkOutcome::Marked) continue;
            if (outcomes[k] == DbfTable::MarkOutcome::Busy) {
                failed[e.id] =
                    joseki_->busyMessage(" のレコード " + std::to_string(e.josekiRecno) + " ");
                continue;
            }
            // Deleted already (an earlier run's mark), or changed by another program since.
            const Bytes now = joseki_->readRecord(e.josekiRecno);
            if (!joseki_->isLive(e.josekiRecno, now) && DbfTable::contentHash(now) == e.josekiHash)
                continue;
            failed[e.id] = joseki_->fileName() + " のレコード " + std::to_string(e.josekiRecno) +
                           " が確認の後に他のプログラムで変更されました";
        }
    }

    std::filesystem::path folder_;
    std::unique_ptr<DbfTable> master_;
    std::unique_ptr<DbfTable> joseki_;
    std::optional<ReinstateJournal> journal_;
    std::vector<CopiedColumn> columns_;
    std::optional<std::vector<ReinstateJournal::Entry>> pending_;
    ById masters_;
    ById copies_;
    std::map<Bytes, ReinstateJournal::Entry, std::less<>> completing_;  // the journal's, by ID
    std::vector<ReinstateJournal::Entry> pairs_;                        // this run's
    std::set<Bytes, std::less<>> seen_;
};

Reinstatement::Reinstatement(std::filesystem::path folder) : folder_(std::move(folder)) {}

std::vector<Reinstatement::Outcome> Reinstatement::preview(const IdList& ids) {
    outcomes_.clear();
    Register reg(folder_, DbfTable::Access::ReadOnly);
    reg.read(ids);
    for (const Bytes& id : ids) outcomes_.push_back(reg.classify(id));
    return outcomes_;
}

namespace {

// The refusal of a run whose entries include refused ones.
DbError refusal(const std::vector<Reinstatement::Outcome>& outcomes) {
    constexpr std::size_t kNamed = 10;  // books named in the message; the rest counted
    std::string books;
    std::size_t refused = 0;
    for (const Reinstatement::Outcome& o : outcomes) {
        if (!Reinstatement::refuses(o.kind)) continue;
        if (++refused <= kNamed) books += (books.empty() ? "" : "\n") + Reinstatement::describe(o);
    }
    if (refused > kNamed) books += "\nほか " + std::to_string(refused - kNamed) + " 件";
    return DbError("次の " + std::to_string(refused) +
                   " 件の蔵書は除籍を取り消せないため、何も書き込んでいません:\n" + books);
}

}  // namespace

std::vector<Reinstatement::Outcome> Reinstatement::run(const IdList& ids) {
    outcomes_.clear();
    const RunLock lock(folder_);
    Register reg(folder_, DbfTable::Access::Delete);
    reg.read(ids);
    for (const Bytes& id : ids) outcomes_.push_back(reg.classify(id));
    if (std::any_of(outcomes_.begin(), outcomes_.end(),
                    [](const Outcome& o) { return refuses(o.kind); }))
        throw refusal(outcomes_);
    if (!reg.anyWrites()) return outcomes_;
    reg.requireKeys();
    std::map<Bytes, std::string> failed;
    try {
        failed = reg.write();
    } catch (const DbError& e) {
        throw DbError(std::string(e.what()) +
                      "\n同じリストでもう一度 reinstate を実行すると、始めた取り消しが完了します");
    }
    if (failed.empty()) return outcomes_;
    std::string reasons;
    for (Outcome& o : outcomes_) {
        if (o.kind != Kind::Reinstated && o.kind != Kind::Completed) continue;
        const auto at = failed.find(Bytes(AsciiText::trimRight(o.id, Padding::Blanks)));
        if (at == failed.end()) continue;
        o.kind = Kind::Failed;
        o.error = at->second;
    }
    for (const auto& [id, why] : failed) reasons += "\n" + displayBytes(id) + ": " + why;
    throw DbError(std::to_string(failed.size()) + " 件の除籍の取り消しを完了できませんでした:" +
                  reasons + "\n同じリストでもう一度 reinstate を実行すると完了します");
}

void Reinstatement::completeInterrupted(const std::filesystem::path& folder) {
    if (!ReinstateJournal::existsIn(folder)) return;
    Register reg(folder, DbfTable::Access::Delete);
    reg.read({});
    reg.requireKeys();
    const std::map<Bytes, std::string> failed = reg.write();
    if (failed.empty()) return;
    std::string reasons;
    for (const auto& [id, why] : failed) reasons += "\n" + displayBytes(id) + ": " + why;
    throw DbError("中断した除籍の取り消しを完了できませんでした:" + reasons);
}

std::size_t Reinstatement::interruptedBooks(const std::filesystem::path& folder) {
    if (!ReinstateJournal::existsIn(folder)) return 0;
    Register reg(folder, DbfTable::Access::ReadOnly);
    reg.read({});
    reg.requireKeys();
    return reg.unfinishedPending();
}

bool Reinstatement::refuses(Kind kind) {
    switch (kind) {
        case Kind::Reinstated:
        case Kind::Completed:
        case Kind::NotInRegister:
        case Kind::Blank:
        case Kind::Repeated:
            return false;
        default:
            return true;
    }
}

std::size_t Reinstatement::countDone(const std::vector<Outcome>& outcomes) {
    return static_cast<std::size_t>(std::count_if(
        outcomes.begin(), outcomes.end(),
        [](const Outcome& o) { return o.kind == Kind::Reinstated || o.kind == Kind::Completed; }));
}

const char* Reinstatement::name(Kind kind) {
    switch (kind) {
        case Kind::Reinstated:
            return "取り消し";
        case Kind::Completed:
            return "中断分を完了";
        case Kind::NotInRegister:
            return "原簿になし";
        case Kind::Blank:
            return "空行";
        case Kind::Repeated:
            return "重複";
        case Kind::LiveAlready:
            return "除籍されていない";
        case Kind::PackedAway:
            return "原簿から消えている";
        case Kind::Differs:
            return "複写と異なる";
        case Kind::CopyMissing:
            return "複写なし";
        case Kind::CopyDeleted:
            return "複写は削除済み";
        case Kind::Ambiguous:
            return "候補が複数";
        case Kind::Failed:
            break;
    }
    return "失敗";
}

std::string Reinstatement::describe(const Outcome& o) {
    const std::string m = "原簿のレコード " + std::to_string(o.masterRecno);
    const std::string j = "除籍表のレコード " + std::to_string(o.josekiRecno);
    std::string what;
    switch (o.kind) {
        case Kind::Reinstated:
            what = "除籍を取り消します (" + m + "、" + j + ")";
            break;
        case Kind::Completed:
            what = "中断した取り消しを完了します (" + m + "、" + j + ")";
            break;
        case Kind::NotInRegister:
            what = "原簿にも除籍表にもありません";
            break;
        case Kind::Blank:
            what = "空の行です";
            break;
        case Kind::Repeated:
            what = "リストの前の行と同じです";
            break;
        case Kind::LiveAlready:
            what = m + " は削除されていません (除籍されていません)";
            break;
        case Kind::PackedAway:
            what = "原簿にありません (" + j + " に複写があり、原簿のレコードは圧縮で消えています)";
            break;
        case Kind::Differs:
            what = m + " と" + j + " の複写が異なります (列 " + o.error + ")";
            break;
        case Kind::CopyMissing:
            what = "除籍表に複写がありません (" + m + " は削除済みです)";
            break;
        case Kind::CopyDeleted:
            what = "除籍表の複写 (レコード " + std::to_string(o.josekiRecno) + ") は削除済みです";
            break;
        case Kind::Ambiguous:
            what = "原簿の削除済みのレコードと除籍表の複写で同じ内容の組が複数あります (" +
                   o.error + ")";
            break;
        case Kind::Failed:
            what = "取り消しを完了できませんでした: " + o.error;
            break;
    }
    return "蔵書 " + displayBytes(o.id) + ": " + what;
}
