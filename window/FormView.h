#pragma once
// What the window logic needs of a window's widgets. Each window (Qt on Linux, Win32 on
// Windows) implements it over its own controls; everything else lives in FormLogic.

#include <cstddef>
#include <string>
#include <vector>

namespace window {

class FormView {
  public:
    virtual ~FormView() = default;

    // The entry field's text as cp932 bytes. Throws std::runtime_error (see
    // AnsiText::Unrepresentable) when it holds a character cp932 cannot represent.
    virtual std::string EntryText() const = 0;
    // Selects the entry field's whole text, so that the next character typed replaces it.
    virtual void SelectAllEntryText() = 0;

    // Shows one more entry at the end of the list control. Returns false when the control
    // refuses it (a full list box); the control is then unchanged.
    virtual bool ListAppend(const std::string& id) = 0;
    // Removes the entry at index, which is inside the list.
    virtual void ListRemoveAt(int index) = 0;
    // Shows exactly these entries, redrawing once when done. Returns how many the control
    // took: all of them, or the leading ones before it refused one.
    virtual std::size_t ListReplace(const std::vector<std::string>& ids) = 0;
    // The selected entry's index, -1 when none is selected.
    virtual int ListItemIndex() const = 0;

    // Enables or disables the deaccession button.
    virtual void SetJosekiEnabled(bool enabled) = 0;
};

}  // namespace window
