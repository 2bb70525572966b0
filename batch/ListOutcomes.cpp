#include "ListOutcomes.h"

#include <algorithm>

#include "AsciiText.h"

using db::AsciiText;
using db::Padding;

ListOutcomes::ListOutcomes(const std::vector<db::Bytes>& ids) {
    entries_.reserve(ids.size());
    byId_.reserve(ids.size());
    books_.reserve(ids.size());
    for (const db::Bytes& id : ids) {
        const db::BytesView key = AsciiText::trimRight(id, Padding::Blanks);
        if (key.empty()) {
            entries_.push_back(kBlank);
            continue;
        }
        const auto [at, added] = byId_.try_emplace(db::Bytes(key), books_.size());
        if (!added) {
            entries_.push_back(kRepeated);
            continue;
        }
        entries_.push_back(books_.size());
        books_.emplace_back();
    }
}

ListOutcomes::Book* ListOutcomes::Find(db::BytesView id) {
    const auto at = byId_.find(db::Bytes(id));
    return at == byId_.end() ? nullptr : &books_[at->second];
}

void ListOutcomes::Selected(db::BytesView id, std::uint32_t master, Fate fate,
                            std::uint32_t joseki) {
    Book* book = Find(id);
    if (book == nullptr) return;
    book->selected.push_back({master, joseki, fate});
}

void ListOutcomes::DeletedMaster(db::BytesView id, std::uint32_t master) {
    if (Book* book = Find(id)) book->deleted.push_back(master);
}

std::vector<db::Bytes> ListOutcomes::DeletedOnlyIds() const {
    std::vector<db::Bytes> ids;
    for (const auto& [id, index] : byId_) {
        const Book& book = books_[index];
        if (book.selected.empty() && !book.deleted.empty()) ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void ListOutcomes::Copy(db::BytesView id, std::uint32_t joseki) {
    if (Book* book = Find(id)) book->liveCopies.push_back(joseki);
}

std::vector<ListOutcomes::Entry> ListOutcomes::Entries(const std::string* failure) const {
    std::vector<Entry> entries;
    entries.reserve(entries_.size());
    for (const std::size_t index : entries_) {
        if (index == kBlank) {
            entries.push_back({Kind::Blank, {}, {}, {}});
        } else if (index == kRepeated) {
            entries.push_back({Kind::Repeated, {}, {}, {}});
        } else {
            entries.push_back(Outcome(books_[index], failure));
        }
    }
    return entries;
}

ListOutcomes::Entry ListOutcomes::Outcome(const Book& book, const std::string* failure) const {
    const std::string why = failure ? *failure : std::string();
    if (!book.selected.empty()) {
        const auto has = [&](Fate fate) {
            return std::any_of(book.selected.begin(), book.selected.end(),
                               [&](const Selection& s) { return s.fate == fate; });
        };
        Entry entry;
        entry.kind = has(Fate::Failed)  ? Kind::Failed
                     : has(Fate::Moved) ? Kind::Moved
                                        : Kind::Completed;
        for (const Selection& s : book.selected) {
            entry.masterRecords.push_back(s.master);
            if (entry.kind != Kind::Failed) entry.josekiRecords.push_back(s.joseki);
        }
        if (entry.kind == Kind::Failed) entry.error = why;
        return entry;
    }
    if (!selectionComplete_) return {Kind::Failed, {}, {}, why};
    if (book.deleted.empty()) return {Kind::NotInRegister, {}, {}, {}};
    if (!copiesUnknown_.empty()) return {Kind::Failed, book.deleted, {}, copiesUnknown_};
    if (book.liveCopies.empty()) return {Kind::NotInRegister, {}, {}, {}};
    return {Kind::AlreadyDeaccessioned, book.deleted, book.liveCopies, {}};
}

const char* ListOutcomes::Name(Kind kind) {
    switch (kind) {
        case Kind::Moved:
            return "移動";
        case Kind::Completed:
            return "中断分を完了";
        case Kind::NotInRegister:
            return "原簿になし";
        case Kind::AlreadyDeaccessioned:
            return "除籍済み";
        case Kind::Blank:
            return "空行";
        case Kind::Repeated:
            return "重複";
        case Kind::Failed:
            break;
    }
    return "失敗";
}
