#include "ListFileDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>

namespace ui {

const QString ListFileDialog::kTextFilesFilter = QStringLiteral("テキストファイル(*.csv, *.txt)");
const QString ListFileDialog::kAllFilesFilter = QStringLiteral("すべてのファイル(*.*)");

ListFileDialog::ListFileDialog(Purpose purpose, QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog);
    // Qt splits the patterns in a filter on blanks, so "*.csv, *.txt" would look for names
    // ending in "csv,"; and "*.*" would hide names without a dot. Give Qt patterns it reads
    // correctly, then show the filter texts exactly as the operator knows them.
    setNameFilters(
        {QStringLiteral("テキストファイル(*.csv *.txt)"), QStringLiteral("すべてのファイル(*)")});
    if (auto* combo = findChild<QComboBox*>(QStringLiteral("fileTypeCombo"))) {
        combo->setItemText(0, kTextFilesFilter);
        combo->setItemText(1, kAllFilesFilter);
    }
    setDefaultSuffix(QStringLiteral("csv"));
    if (purpose == Purpose::Open) {
        setAcceptMode(QFileDialog::AcceptOpen);
        setFileMode(QFileDialog::ExistingFile);
    } else {
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
    }
}

void ListFileDialog::accept() {
    HideNameCompletion();
    QFileDialog::accept();
}

void ListFileDialog::done(int result) {
    HideNameCompletion();
    QFileDialog::done(result);
}

void ListFileDialog::HideNameCompletion() {
    const auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (name == nullptr || name->completer() == nullptr) return;
    name->completer()->popup()->hide();
}

}  // namespace ui
