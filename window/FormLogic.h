#pragma once
// The main window's behaviour without its widgets: the book ID list, the entry field's Enter,
// the popup commands, the list files, UpdateControls's rule and the deaccession command with
// its messages. The Qt window and the Win32 window each forward their events here and show
// what this tells their FormView, so both behave the same.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Date.h"
#include "FormServices.h"
#include "FormView.h"
#include "TComponent.h"

namespace window {

class FormLogic {
  public:
    // view and the services' targets must outlive the logic. The list starts empty; the
    // button's state is the window's to set at first (disabled).
    FormLogic(FormView& view, FormServices services);

    // The book ID list, in display order, as cp932 byte strings. The reference stays valid
    // while the logic lives; the deaccession reads the list from here.
    const std::vector<std::string>& BookIds() const { return ids_; }

    // Enables the button exactly while the list holds one or more entries.
    void UpdateControls();

    // A character typed into the entry field. Enter (13) with a non-empty text appends the
    // text as an entry, calls UpdateControls and selects the whole text; any other character,
    // or an empty text, changes nothing. Key is not changed. A text that cp932 cannot
    // represent, or a list control that refuses the entry ("行を挿入できません"), is
    // reported in the error box and nothing is added.
    void edBookIDKeyPress(char32_t& Key);

    // 開く: replaces the list with the entries of a list file chosen in the open dialog.
    // When the list control refuses an entry, the entries it took stay, the error box says
    // "行を挿入できません" and UpdateControls is not called.
    void N1Click();
    // 保存: writes the list to a file chosen in the save dialog (ListFileStore::Save).
    void N2Click();
    // 削除: deletes the selected entry; nothing when none is selected.
    void N4Click();
    // すべて削除: deletes every entry.
    void N5Click();
    // 除籍する: creates one TModuleVessaro owned by the window's components, runs its
    // Deaccession (SelectMaster, TransferToJoseki and DeleteMaster) on the list, beeps and
    // shows the moved count followed by 件の除籍を行いました. The module is destroyed on every exit
    // (after the message on the normal path). The list and the button are left as they were; an
    // error shows in the error box with no beep and no message. Every run, also a failed one,
    // is appended to the user's run record (RecordedDeaccession) with ListSource(); a record
    // that cannot be written is told in the error box after the run's own result.
    void btnJosekiClick();
    // Where the list came from, for the run record: the file 開く last read, marked changed
    // once an entry was added or deleted since (or the file was not taken whole); typed when
    // no file was opened since the list was last emptied (すべて削除). Saving changes nothing.
    std::string ListSource() const;

    // The owner of the window's non-visual components (the data module of a run).
    db::TComponent& Components() { return components_; }
    // The clock that stamps the deaccession date; the system's local date when empty.
    void SetToday(std::function<db::Date()> today) { today_ = std::move(today); }

    // Runs a handler body; an exception leaving it is shown in the error box (its message, or
    // an empty one for anything that is not a std::exception) and the window goes on.
    void Guard(const std::function<void()>& body);

  private:
    FormView& view_;
    FormServices services_;
    std::vector<std::string> ids_;
    std::optional<std::filesystem::path> listFile_;  // the file 開く last read (ListSource)
    bool listChanged_ = false;                       // the list changed since it was read
    db::TComponent components_;
    std::function<db::Date()> today_;
};

}  // namespace window
