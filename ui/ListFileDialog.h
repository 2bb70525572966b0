#pragma once
// The open and save dialogs for book ID list files. A kept instance offers again the folder,
// file name and filter last confirmed in it; a cancelled run changes none of them.

#include <QFileDialog>

class QAbstractItemView;

namespace ui {

class ListFileDialog : public QFileDialog {
    Q_OBJECT
  public:
    enum class Purpose { Open, Save };

    // Qt's own (non-native) dialog with the filters "テキストファイル(*.csv, *.txt)" (the first,
    // active at first) and "すべてのファイル(*.*)", default suffix "csv". Open accepts only an
    // existing file; Save asks before replacing an existing one.
    ListFileDialog(Purpose purpose, QWidget* parent);

    static const QString kTextFilesFilter;
    static const QString kAllFilesFilter;

    // Shown: in its folder as it is on the disk now (a folder removed and made again is listed
    // afresh); a folder that no longer exists gives way to the user's documents folder, or the
    // home folder without one. Hidden: as QFileDialog.
    void setVisible(bool visible) override;
    // Close the file name's completion popup first, then accept, or close the dialog, as
    // QFileDialog does. A cancelled run puts back the folder, file name and filter it was
    // shown with.
    void accept() override;
    void done(int result) override;

    // The folder a run starts in when its own folder is gone.
    static QString FallbackFolder();

  protected:
    // The completion popup's mouse presses (see PassClickBeside).
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // What a run was shown with, put back when it is cancelled.
    struct Offered {
        QString folder;
        QString fileName;
        QString filter;
    };

    // Qt leaves the popup open when Enter accepts the dialog; a popup left open takes the
    // operator's next click for itself.
    void HideNameCompletion();
    // Qt's completion popup takes a click beside it only to close itself, so the 開く button
    // under the pointer would need a second click. This closes the popup and hands the press
    // on to the dialog, where it lands on what the operator clicked.
    bool PassClickBeside(QEvent* event);
    // Whether the file list shows folder other than as it is on the disk: the file system
    // model keeps what it read before the folder was removed, or shows "/" once it has seen
    // it go.
    bool ShownStale(const QString& folder) const;
    // Lists folder afresh.
    void ShowFolderAfresh(const QString& folder);
    QString NameText() const;
    void SetNameText(const QString& text);

    QAbstractItemView* completionPopup_ = nullptr;
    Offered offered_;
};

}  // namespace ui
