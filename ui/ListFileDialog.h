#pragma once
// The open and save dialogs for book ID list files. A kept instance remembers the last file
// name, folder and filter between runs.

#include <QFileDialog>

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

    // Close the file name's completion popup first, then accept, or close the dialog, as
    // QFileDialog does.
    void accept() override;
    void done(int result) override;

  private:
    // Qt leaves the popup open when Enter accepts the dialog; a popup left open takes the
    // operator's next click for itself.
    void HideNameCompletion();
};

}  // namespace ui
