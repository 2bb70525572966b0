#pragma once
// A window for the logic's tests: it keeps what its controls would show (the entry field's
// text and whether it is all selected, the list's entries and selection, the button's
// state), answers with the entry text a test set, and records every call, in order, as
// one line each. Like a full list box it can refuse entries past a capacity. Tests check
// the state; the calls only for what the state cannot show (how the list was filled).

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "FormView.h"

namespace windowtest {

class FakeFormView : public window::FormView {
  public:
    // The entry field: its cp932 bytes, or a character cp932 cannot hold, for which
    // EntryText throws as a real window does.
    std::string entry;
    std::optional<char32_t> unrepresentable;
    // Whether the entry field's whole text is selected (SelectAllEntryText); a test typing
    // new text clears it.
    bool entryTextSelected = false;

    // The list control: its entries, the selected index (-1: none), and how many entries it
    // takes at most (no limit when empty).
    std::vector<std::string> list;
    int selected = -1;
    std::optional<std::size_t> capacity;

    bool josekiEnabled = false;

    // One line per call: "EntryText", "SelectAllEntryText", "ListAppend <id>" (with
    // " refused" when refused), "ListRemoveAt <i>", "ListReplace <n>" (n entries given),
    // "SetJosekiEnabled 0|1". ListItemIndex is a query and is not recorded.
    mutable std::vector<std::string> calls;

    std::string EntryText() const override;
    void SelectAllEntryText() override;
    bool ListAppend(const std::string& id) override;
    void ListRemoveAt(int index) override;
    std::size_t ListReplace(const std::vector<std::string>& ids) override;
    int ListItemIndex() const override { return selected; }
    void SetJosekiEnabled(bool enabled) override;

  private:
    bool Full() const { return capacity && list.size() >= *capacity; }
};

}  // namespace windowtest
