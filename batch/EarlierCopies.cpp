#include "EarlierCopies.h"

#include <algorithm>

#include "AsciiText.h"
#include "DbError.h"
#include "DbfTable.h"

using namespace db;

namespace {

// Records read at a time when JOSEKI.DBF is looked through.
constexpr std::uint32_t kReadChunk = 1u << 16;

// The content of memo column column in a copy made by DbfTable::encodeRecord (empty when
// it has none).
BytesView memoOf(const EncodedRecord& copy, std::size_t column) {
    for (const auto& [at, content] : copy.memos)
        if (at == column) return content;
    return {};
}

// The content of a memo value as decoded (empty for null).
Bytes contentOf(const Value& value) {
    if (const auto* text = std::get_if<Text>(&value)) return text->bytes;
    if (const auto* blob = std::get_if<Blob>(&value)) return blob->bytes;
    return {};
}

}  // namespace

EarlierCopies::EarlierCopies(DbfTable& master, DbfTable& joseki, const MoveJournal& journal,
                             std::vector<std::size_t> copiedColumns)
    : master_(master), joseki_(joseki), copiedColumns_(std::move(copiedColumns)) {
    const auto id = joseki_.fieldIndex("MS_BOOKID");
    if (!id) throw DbError("表 " + joseki_.fileName() + " に列 MS_BOOKID がありません");
    idColumn_ = *id;
    readJournal(journal);
}

void EarlierCopies::readJournal(const MoveJournal& journal) {
    const std::optional<MoveJournal::Contents> contents = journal.read();
    josekiCount_ = joseki_.recordCount();
    josekiLastHash_ =
        josekiCount_ == 0 ? 0 : DbfTable::contentHash(joseki_.readRecord(josekiCount_));
    // Believed only while JOSEKI.DBF still holds, at the accounted count, the record it
    // held when the journal was written: a table packed, replaced or cut since, or a
    // journal of another register, says nothing.
    if (contents && contents->accountedCount <= josekiCount_) {
        const std::uint32_t n = contents->accountedCount;
        const std::uint64_t now =
            n == 0 ? 0
                   : (n == josekiCount_ ? josekiLastHash_
                                        : DbfTable::contentHash(joseki_.readRecord(n)));
        if (now == contents->accountedHash) believed_ = contents;
    }
    readUnaccounted(believed_ ? believed_->accountedCount + 1 : 1);
    if (believed_) readNamed(believed_->entries);
    std::sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
        return a.id != b.id ? a.id < b.id : a.josekiRecno < b.josekiRecno;
    });
    resolveByPlace();
}

void EarlierCopies::readUnaccounted(std::uint32_t from) {
    const FieldDef& idField = joseki_.fields()[idColumn_];
    std::vector<std::uint32_t> recnos;
    for (std::uint32_t first = from; first <= josekiCount_ && first != 0;) {
        const std::uint32_t last = std::min(josekiCount_, first + (kReadChunk - 1));
        recnos.clear();
        for (std::uint32_t r = first; r <= last; ++r) recnos.push_back(r);
        joseki_.readRecords(recnos, [&](std::uint32_t recno, BytesView record) {
            if (!joseki_.isLive(recno, record)) return;
            const BytesView id = AsciiText::trimRight(record.substr(idField.offset, idField.length),
                                                      Padding::BlanksAndNuls);
            if (!id.empty()) {
                Candidate c;
                c.josekiRecno = recno;
                c.id = Bytes(id);
                candidates_.push_back(std::move(c));
            }
        });
        if (last == josekiCount_) break;
        first = last + 1;
    }
}

void EarlierCopies::readNamed(const std::vector<MoveJournal::Entry>& entries) {
    // Candidates so far are the unaccounted records, in record order.
    const auto inRegion = [&](std::uint32_t recno) -> Candidate* {
        const auto at =
            std::lower_bound(candidates_.begin(), candidates_.end(), recno,
                             [](const Candidate& c, std::uint32_t r) { return c.josekiRecno < r; });
        return at != candidates_.end() && at->josekiRecno == recno ? &*at : nullptr;
    };
    const FieldDef& idField = joseki_.fields()[idColumn_];
    std::vector<MoveJournal::Entry> elsewhere;
    for (const MoveJournal::Entry& e : entries) {
        if (e.josekiRecno == 0 || e.josekiRecno > josekiCount_) continue;  // never counted
        if (Candidate* c = inRegion(e.josekiRecno)) {
            if (MoveJournal::idHash(c->id) == e.idHash) c->named = true, c->entry = e;
        } else {
            elsewhere.push_back(e);
        }
    }
    std::sort(elsewhere.begin(), elsewhere.end(),
              [](const auto& a, const auto& b) { return a.josekiRecno < b.josekiRecno; });
    std::vector<std::uint32_t> recnos;
    for (const MoveJournal::Entry& e : elsewhere)
        if (recnos.empty() || recnos.back() != e.josekiRecno) recnos.push_back(e.josekiRecno);
    std::size_t next = 0;
    joseki_.readRecords(recnos, [&](std::uint32_t recno, BytesView record) {
        const BytesView id = AsciiText::trimRight(record.substr(idField.offset, idField.length),
                                                  Padding::BlanksAndNuls);
        for (; next < elsewhere.size() && elsewhere[next].josekiRecno == recno; ++next) {
            // A copy deleted in JOSEKI.DBF, or a record holding another book now, is not
            // the copy the entry names.
            if (!joseki_.isLive(recno, record) || id.empty() ||
                MoveJournal::idHash(id) != elsewhere[next].idHash)
                continue;
            Candidate c;
            c.josekiRecno = recno;
            c.id = Bytes(id);
            c.named = true;
            c.entry = elsewhere[next];
            candidates_.push_back(std::move(c));
        }
    });
}

void EarlierCopies::resolveByPlace() {
    // A named copy whose master record is where the entry says, unchanged: live, its move
    // is still to be completed; deleted, it was completed. Otherwise (the master packed,
    // changed, or gone) its master record is looked for by book ID.
    std::vector<std::pair<std::uint32_t, std::size_t>> places;  // master record, candidate
    const std::uint32_t masterCount = master_.recordCount();
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        const Candidate& c = candidates_[i];
        if (c.named && c.entry.masterRecno != 0 && c.entry.masterRecno <= masterCount)
            places.emplace_back(c.entry.masterRecno, i);
    }
    std::sort(places.begin(), places.end());
    std::vector<std::uint32_t> recnos;
    for (const auto& place : places)
        if (recnos.empty() || recnos.back() != place.first) recnos.push_back(place.first);
    std::vector<bool> completed(candidates_.size(), false);
    std::size_t next = 0;
    master_.readRecords(recnos, [&](std::uint32_t recno, BytesView record) {
        const std::uint64_t hash = DbfTable::contentHash(record);
        for (; next < places.size() && places[next].first == recno; ++next) {
            Candidate& c = candidates_[places[next].second];
            if (hash != c.entry.masterHash) continue;
            if (!master_.isLive(recno, record))
                completed[places[next].second] = true;
            else
                c.resolved = true;
        }
    });
    std::vector<Candidate> kept;
    for (std::size_t i = 0; i < candidates_.size(); ++i)
        if (!completed[i]) kept.push_back(std::move(candidates_[i]));
    candidates_ = std::move(kept);
    taken_.assign(candidates_.size(), false);
}

std::pair<std::size_t, std::size_t> EarlierCopies::withId(BytesView id) const {
    const auto first = std::lower_bound(candidates_.begin(), candidates_.end(), id,
                                        [](const Candidate& c, BytesView v) { return c.id < v; });
    auto last = first;
    while (last != candidates_.end() && last->id == id) ++last;
    return {static_cast<std::size_t>(first - candidates_.begin()),
            static_cast<std::size_t>(last - candidates_.begin())};
}

std::vector<Bytes> EarlierCopies::unresolvedIds() const {
    std::vector<Bytes> ids;
    for (const Candidate& c : candidates_)
        if (!c.resolved && !c.offered && (ids.empty() || ids.back() != c.id)) ids.push_back(c.id);
    return ids;
}

std::optional<std::uint32_t> EarlierCopies::offer(std::uint32_t recno, BytesView record,
                                                  BytesView id, const CopyOf& copy, bool listed) {
    const auto [first, last] = withId(id);
    if (first == last) return std::nullopt;
    const std::uint64_t hash = DbfTable::contentHash(record);
    const auto take = [&](std::size_t i) {
        Candidate& c = candidates_[i];
        taken_[i] = true;
        c.resolved = true;
        c.named = true;
        c.entry = {recno, c.josekiRecno, hash, MoveJournal::idHash(id)};
        return c.josekiRecno;
    };
    for (std::size_t i = first; i < last; ++i) candidates_[i].offered = true;
    // A named copy of this very record: found in its place, or moved there by a PACK.
    for (std::size_t i = first; i < last; ++i) {
        const Candidate& c = candidates_[i];
        if (!taken_[i] && c.named &&
            (c.resolved ? c.entry.masterRecno == recno : c.entry.masterHash == hash))
            return take(i);
    }
    // A copy recognised by its content: one the journal does not name, or one whose master
    // record was written again with the same values.
    const db::EncodedRecord* made = nullptr;
    for (std::size_t i = first; i < last; ++i) {
        const Candidate& c = candidates_[i];
        if (taken_[i] || c.resolved) continue;
        if (!made) made = &copy();
        if (differences(*made, c.josekiRecno).empty()) return take(i);
    }
    // A named copy whose master record has this book ID but other content now.
    for (std::size_t i = first; i < last; ++i) {
        Candidate& c = candidates_[i];
        if (!taken_[i] && c.named && !c.resolved && !c.change) {
            if (!made) made = &copy();
            c.change =
                Changed{c.josekiRecno, recno, c.id, differences(*made, c.josekiRecno), listed};
        }
    }
    return std::nullopt;
}

std::vector<EarlierCopies::Changed> EarlierCopies::changed() const {
    std::vector<Changed> out;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        const Candidate& c = candidates_[i];
        if (!taken_[i] && !c.resolved && c.change && c.change->listed) out.push_back(*c.change);
    }
    return out;
}

MoveJournal::Contents EarlierCopies::journal() const {
    MoveJournal::Contents contents{josekiCount_, josekiLastHash_, {}};
    for (const Candidate& c : candidates_)
        if (c.named && (c.resolved || c.change)) contents.entries.push_back(c.entry);
    return contents;
}

std::vector<std::string> EarlierCopies::differences(const EncodedRecord& copy,
                                                    std::uint32_t josekiRecno) {
    const Bytes record = joseki_.readRecord(josekiRecno);
    std::vector<std::string> columns;
    for (const std::size_t column : copiedColumns_) {
        const FieldDef& f = joseki_.fields()[column];
        const bool same = f.isMemoType()
                              ? memoOf(copy, column) == contentOf(joseki_.decode(column, record))
                              : copy.record.substr(f.offset, f.length) ==
                                    BytesView(record).substr(f.offset, f.length);
        if (!same) columns.push_back(f.name);
    }
    return columns;
}
