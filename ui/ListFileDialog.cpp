#include "ListFileDialog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QWindow>

namespace ui {

namespace {

const QString kFileNameEdit = QStringLiteral("fileNameEdit");

}  // namespace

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
    const auto* name = findChild<QLineEdit*>(kFileNameEdit);
    if (name != nullptr && name->completer() != nullptr) {
        completionPopup_ = name->completer()->popup();
        // Installed after the completer's own filter, so it sees the presses first. Qt's
        // replay of a press beside a popup, where a platform has it, would come twice.
        completionPopup_->installEventFilter(this);
        completionPopup_->setAttribute(Qt::WA_NoMouseReplay);
    }
}

QString ListFileDialog::FallbackFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists()) return QDir(documents).absolutePath();
    return QDir::homePath();
}

void ListFileDialog::setVisible(bool visible) {
    if (visible && !isVisible()) {
        const QString folder = directory().absolutePath();
        if (!QDir(folder).exists()) {
            setDirectory(FallbackFolder());
        } else if (ShownStale(folder)) {
            ShowFolderAfresh(folder);
        }
        offered_ = {directory().absolutePath(), NameText(), selectedNameFilter()};
    }
    QFileDialog::setVisible(visible);
}

bool ListFileDialog::ShownStale(const QString& folder) const {
    const auto* model = findChild<QFileSystemModel*>();
    const auto* view = findChild<QAbstractItemView*>(QStringLiteral("listView"));
    if (model == nullptr || view == nullptr) return false;
    const QModelIndex held = model->index(folder);
    // Not shown at all once the model has seen the folder go; or shown as it was read
    // before it went (a folder made again has a new time).
    return !held.isValid() || view->rootIndex() != held ||
           model->fileInfo(held).lastModified() != QFileInfo(folder).lastModified();
}

void ListFileDialog::ShowFolderAfresh(const QString& folder) {
    // The model reads a folder again only when it becomes the root anew: leave it for the
    // file system's root for a moment (a step the back button then also goes through).
    const QStringList history = this->history();
    setDirectory(QDir::rootPath());
    setDirectory(folder);
    setHistory(history);
}

void ListFileDialog::accept() {
    HideNameCompletion();
    QFileDialog::accept();
}

void ListFileDialog::done(int result) {
    HideNameCompletion();
    if (result != QDialog::Accepted) {
        setDirectory(offered_.folder);
        selectNameFilter(offered_.filter);
        SetNameText(offered_.fileName);
    }
    QFileDialog::done(result);
}

void ListFileDialog::HideNameCompletion() {
    if (completionPopup_ != nullptr) completionPopup_->hide();
}

bool ListFileDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == completionPopup_ && event->type() == QEvent::MouseButtonPress &&
        PassClickBeside(event)) {
        return true;
    }
    return QFileDialog::eventFilter(watched, event);
}

bool ListFileDialog::PassClickBeside(QEvent* event) {
    const auto* press = static_cast<QMouseEvent*>(event);
    const QPoint global = press->globalPosition().toPoint();
    if (completionPopup_->rect().contains(completionPopup_->mapFromGlobal(global))) return false;
    completionPopup_->hide();
    QWindow* window = windowHandle();
    if (window != nullptr && rect().contains(mapFromGlobal(global))) {
        // Through the dialog's window, as the press would have come without the popup, so
        // that its release reaches the same widget.
        const QPointF local = window->mapFromGlobal(press->globalPosition());
        QMouseEvent again(QEvent::MouseButtonPress, local, local, press->globalPosition(),
                          press->button(), press->buttons(), press->modifiers(),
                          press->pointingDevice());
        QCoreApplication::sendEvent(window, &again);
    }
    return true;
}

QString ListFileDialog::NameText() const {
    const auto* name = findChild<QLineEdit*>(kFileNameEdit);
    return name != nullptr ? name->text() : QString();
}

void ListFileDialog::SetNameText(const QString& text) {
    if (auto* name = findChild<QLineEdit*>(kFileNameEdit)) name->setText(text);
}

}  // namespace ui
