#pragma once
// The main window: the book ID list with its entry field, popup commands and list files, and
// the deaccession button. The behaviour lives in window::FormLogic; this class is its Qt
// skin: it shows the logic's list in its widgets and forwards their events.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QWidget>

#include "FormLogic.h"  // with db::TComponent and db::Date, which its interface uses
#include "FormView.h"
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

class TForm1 : public QWidget, private window::FormView {
    Q_OBJECT
  public:
    // Builds the window and its components (on Linux a tool window, on Windows a dialog-like
    // window with a taskbar button; fixed size, laid out at 96 dpi and scaled to the screen's
    // logical dpi, centred on the desktop) with an empty list and btnJoseki disabled. The
    // services carry every dialog, box and sound the window uses.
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

    // Key press of edBookID, for every character typed (window::FormLogic::edBookIDKeyPress):
    // Enter with a non-empty text appends it as an entry and selects the whole text. Key is
    // not changed; the key is not consumed.
    void edBookIDKeyPress(QObject* Sender, QChar& Key);

  public slots:
    // The popup commands and the button, as window::FormLogic describes them: 開く, 保存,
    // 削除, すべて削除 and 除籍する. Errors show in the error box; none leaves the slot.
    void N1Click();
    void N2Click();
    void N4Click();
    void N5Click();
    void btnJosekiClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // window::FormView over the widgets: edBookID's text through AnsiCodec, the list model,
    // lbBookID's selection and btnJoseki.
    std::string EntryText() const override;
    void SelectAllEntryText() override;
    bool ListAppend(const std::string& id) override;
    void ListRemoveAt(int index) override;
    std::size_t ListReplace(const std::vector<std::string>& ids) override;
    int ListItemIndex() const override;
    void SetJosekiEnabled(bool enabled) override;

    // The Qt services as the logic takes them: UTF-8 text, paths as std::filesystem::path.
    window::FormServices LogicServices();
    void ScaleToScreen();

    std::unique_ptr<Ui::TForm1> form_;
    ui::UiServices services_;
    ui::BookIdListModel* model_ = nullptr;
    window::FormLogic logic_;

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
