#include "ListOutcomes.h"

#include <algorithm>

#include "AsciiText.h"

using db::AsciiText;
using db::Padding;

namespace {

// Items told book by book (each names its book), grouped by book, each book's in the order
// told: a counting sort, as a list may name a million books.
template <class Item>
class ByBook {
  public:
    ByBook(const std::vector<Item>& items, std::size_t books)
        : start_(books + 1, 0), items_(items.size()) {
        for (const Item& item : items) ++start_[item.book + 1];
        for (std::size_t b = 0; b < books; ++b) start_[b + 1] += start_[b];
        std::vector<std::size_t> next(start_.begin(), start_.end() - 1);
        for (const Item& item : items) items_[next[item.book]++] = item;
    }

    // The items of book, in the order told.
    std::span<const Item> of(std::size_t book) const {
        return std::span<const Item>(items_).subspan(start_[book], start_[book + 1] - start_[book]);
    }

  private:
    std::vector<std::size_t> start_;
    std::vector<Item> items_;
};

template <class Item>
std::vector<std::uint32_t> records(std::span<const Item> found) {
    std::vector<std::uint32_t> recnos;
    recnos.reserve(found.size());
    for (const Item& f : found) recnos.push_back(f.record);
    return recnos;
}

}  // namespace

ListOutcomes::ListOutcomes(const std::vector<db::Bytes>& ids) {
    std::size_t bytes = 0;
    for (const db::Bytes& id : ids) bytes += id.size();
    idBytes_.reserve(bytes);
    entries_.reserve(ids.size());
    books_.reserve(ids.size());
    for (const db::Bytes& id : ids) {
        const db::BytesView key = AsciiText::trimRight(id, Padding::Blanks);
        if (key.empty()) {
            entries_.push_back(kBlank);
            continue;
        }
        const std::size_t at = idBytes_.size();
        idBytes_ += key;
        const auto [book, added] = books_.insert(db::BytesView(idBytes_).substr(at));
        if (!added) idBytes_.resize(at);
        entries_.push_back(added ? book : kRepeated);
    }
}

void ListOutcomes::Selected(db::BytesView id, std::uint32_t master, Fate fate,
                            std::uint32_t joseki) {
    const std::size_t book = Find(id);
    if (book != db::BytesSet::npos)
        selected_.push_back({static_cast<std::uint32_t>(book), master, joseki, fate});
}

void ListOutcomes::DeletedMaster(db::BytesView id, std::uint32_t master) {
    const std::size_t book = Find(id);
    if (book != db::BytesSet::npos) deleted_.push_back({static_cast<std::uint32_t>(book), master});
}

std::vector<db::Bytes> ListOutcomes::DeletedOnlyIds() const {
    std::vector<char> selected(books_.size(), 0);
    for (const Selection& s : selected_) selected[s.book] = 1;
    std::vector<db::Bytes> ids;
    for (const Found& d : deleted_)
        if (selected[d.book] == 0) {
            ids.emplace_back(books_[d.book]);
            selected[d.book] = 1;  // once per book
        }
    std::sort(ids.begin(), ids.end());
    return ids;
}

void ListOutcomes::Copy(db::BytesView id, std::uint32_t joseki) {
    const std::size_t book = Find(id);
    if (book != db::BytesSet::npos) copies_.push_back({static_cast<std::uint32_t>(book), joseki});
}

std::vector<ListOutcomes::Entry> ListOutcomes::Entries(const std::string* failure) const {
    std::vector<Entry> entries;
    entries.reserve(entries_.size());
    Entries(failure, [&](Entry&& entry) { entries.push_back(std::move(entry)); });
    return entries;
}

void ListOutcomes::Entries(const std::string* failure,
                           const std::function<void(Entry&&)>& take) const {
    const ByBook<Selection> selected(selected_, books_.size());
    const ByBook<Found> deleted(deleted_, books_.size());
    const ByBook<Found> copies(copies_, books_.size());
    for (const std::size_t book : entries_) {
        if (book == kBlank)
            take({Kind::Blank, {}, {}, {}});
        else if (book == kRepeated)
            take({Kind::Repeated, {}, {}, {}});
        else
            take(Outcome(selected.of(book), deleted.of(book), copies.of(book), failure));
    }
}

ListOutcomes::Entry ListOutcomes::Outcome(std::span<const Selection> selected,
                                          std::span<const Found> deleted,
                                          std::span<const Found> copies,
                                          const std::string* failure) const {
    if (!selected.empty()) {
        const auto has = [&](Fate fate) {
            return std::any_of(selected.begin(), selected.end(),
                               [&](const Selection& s) { return s.fate == fate; });
        };
        Entry entry;
        entry.kind = has(Fate::Failed)  ? Kind::Failed
                     : has(Fate::Moved) ? Kind::Moved
                                        : Kind::Completed;
        entry.masterRecords.reserve(selected.size());
        for (const Selection& s : selected) entry.masterRecords.push_back(s.master);
        if (entry.kind != Kind::Failed) {
            entry.josekiRecords.reserve(selected.size());
            for (const Selection& s : selected) entry.josekiRecords.push_back(s.joseki);
        } else if (failure != nullptr) {
            entry.error = *failure;
        }
        return entry;
    }
    if (!selectionComplete_) return {Kind::Failed, {}, {}, failure ? *failure : std::string()};
    if (deleted.empty()) return {Kind::NotInRegister, {}, {}, {}};
    if (!copiesUnknown_.empty()) return {Kind::Failed, records(deleted), {}, copiesUnknown_};
    if (copies.empty()) return {Kind::NotInRegister, {}, {}, {}};
    return {Kind::AlreadyDeaccessioned, records(deleted), records(copies), {}};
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
