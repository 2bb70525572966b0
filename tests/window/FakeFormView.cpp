#include "FakeFormView.h"

#include <stdexcept>

#include "AnsiText.h"

namespace windowtest {

std::string FakeFormView::EntryText() const {
    calls.emplace_back("EntryText");
    if (unrepresentable) throw window::AnsiText::Unrepresentable(*unrepresentable);
    return entry;
}

void FakeFormView::SelectAllEntryText() {
    calls.emplace_back("SelectAllEntryText");
    entryTextSelected = true;
}

bool FakeFormView::ListAppend(const std::string& id) {
    if (Full()) {
        calls.push_back("ListAppend " + id + " refused");
        return false;
    }
    calls.push_back("ListAppend " + id);
    list.push_back(id);
    return true;
}

void FakeFormView::ListRemoveAt(int index) {
    calls.push_back("ListRemoveAt " + std::to_string(index));
    if (index < 0 || static_cast<std::size_t>(index) >= list.size())
        throw std::logic_error("ListRemoveAt outside the list");
    list.erase(list.begin() + index);
    selected = -1;  // a list box has no selection after its selected entry is deleted
}

std::size_t FakeFormView::ListReplace(const std::vector<std::string>& ids) {
    calls.push_back("ListReplace " + std::to_string(ids.size()));
    list.clear();
    selected = -1;
    for (const std::string& id : ids) {
        if (Full()) break;
        list.push_back(id);
    }
    return list.size();
}

void FakeFormView::SetJosekiEnabled(bool enabled) {
    calls.push_back(enabled ? "SetJosekiEnabled 1" : "SetJosekiEnabled 0");
    josekiEnabled = enabled;
}

}  // namespace windowtest
