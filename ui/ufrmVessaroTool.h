#pragma once
// The main window: the book ID list with its entry field, popup commands and list files, and
// the deaccession button.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "Date.h"
#include "TComponent.h"
#include "UiServices.h"

class QAction;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;

namespace Ui {
class TForm1;
}

namespace ui {
class BookIdListModel;
class ListFileDialog;
}  // namespace ui

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // Builds the window and its components (a tool window of fixed size, laid out at 96 dpi and
    // scaled to the screen's logical dpi, centred on the desktop) with an empty list and
    // btnJoseki disabled. The services carry every dialog, box and sound the window uses.
    explicit TForm1(ui::UiServices services, QWidget* parent = nullptr);
    ~TForm1() override;

    // The book ID list, in display order, as cp932 byte strings. Valid while the window lives;
    // the deaccession reads it from here.
    const std::vector<std::string>& BookIds() const;

    // Enables btnJoseki exactly while the list holds one or more entries.
    virtual void UpdateControls();

    // The owner of the window's non-visual components (the data module of a run).
    db::TComponent& Components();
    // The clock that stamps the deaccession date; the system's local date by default.
    void SetToday(std::function<db::Date()> today);

    // Key press of edBookID, for every character typed. Enter (character 13) with a non-empty
    // text appends the text as an entry, calls UpdateControls and selects the whole text. Key
    // is not changed; the key is not consumed. A text that cp932 cannot represent is reported
    // in the error box and not added.
    void edBookIDKeyPress(QObject* Sender, QChar& Key);

  public slots:
    // 開く: replaces the list with the entries of a list file chosen in OpenDialog1.
    void N1Click();
    // 保存: writes the list to a file chosen in SaveDialog1. The old file is replaced only when
    // the whole list has been written.
    void N2Click();
    // 削除: deletes the selected entry; nothing when no entry is selected.
    void N4Click();
    // すべて削除: deletes every entry.
    void N5Click();
    // 除籍する: the deaccession command. Creates one TModuleVessaro owned by the window, runs
    // SelectMaster, TransferToJoseki and DeleteMaster on the list, beeps and shows the moved
    // count followed by 件の除籍を行いました. The module is destroyed on every exit. The list and
    // the button are left as they were; an error shows in the error box with no beep.
    void btnJosekiClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Runs a handler body; an exception leaving it is shown in the error box and the window
    // goes on working.
    void Guard(const std::function<void()>& body);
    // The selected entry's row, -1 when none is selected.
    int ItemIndex() const;
    void ScaleToScreen();

    std::unique_ptr<Ui::TForm1> form_;
    ui::UiServices services_;
    ui::BookIdListModel* model_;
    db::TComponent components_;
    std::function<db::Date()> today_;

  public:
    // The components, under their design names (also their object names).
    QLineEdit* edBookID;
    QListView* lbBookID;
    QPushButton* btnJoseki;
    QMenu* PopupMenu1;
    QAction* N1;
    QAction* N2;
    QAction* N3;
    QAction* N4;
    ui::ListFileDialog* OpenDialog1;
    ui::ListFileDialog* SaveDialog1;
    QAction* N5;
};

// The one main window, created at start-up.
extern TForm1* Form1;
