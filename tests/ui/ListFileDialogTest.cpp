/*
 * Drives the open and save dialogs as real Qt widgets on temporary folders filled with small
 * files. Touch makes the files, and Listed reads back the names that the dialog's own file system
 * model exposes after filtering. A test builds a dialog, points it at the folder and opens it
 * without blocking, then acts on child widgets found by object name. The model fills in the
 * background, so listings are compared with retrying checks rather than once.
 */
#include "ListFileDialogTest.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "ListFileDialog.h"

namespace {

using ui::ListFileDialog;

// QVERIFY returns from this helper only: a file that cannot be created is recorded as a failure,
// but the calling test runs on.
void Touch(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

// The names the dialog lists in its folder, sorted.
QStringList Listed(QFileDialog& d) {
    // Relies on Qt's widget-based dialog, which keeps its QFileSystemModel as a child.
    auto* model = d.findChild<QFileSystemModel*>();
    const QModelIndex root = model->index(d.directory().absolutePath());
    QStringList names;
    // rowCount covers only the rows loaded so far, so an early call can give a short or empty
    // list.
    for (int r = 0; r < model->rowCount(root); ++r)
        names << model->index(r, 0, root).data().toString();
    // The default order compares code units, so capitals come first: D.CSV sorts before a.csv.
    names.sort();
    return names;
}

}  // namespace

void ListFileDialogTest::showsTheFiltersAsWrittenAndListsTextFiles() {
    QTemporaryDir dir;
    for (const char* name : {"a.csv", "D.CSV", "b.txt", "c.dat", "noext"}) {
        Touch(dir.filePath(QString::fromLatin1(name)));
    }
    ListFileDialog d(ListFileDialog::Purpose::Open, nullptr);
    // The child lookups by object name below need Qt's own widgets, which a native dialog would
    // not offer.
    QVERIFY(d.testOption(QFileDialog::DontUseNativeDialog));
    QCOMPARE(d.fileMode(), QFileDialog::ExistingFile);
    QCOMPARE(d.defaultSuffix(), QStringLiteral("csv"));
    auto* combo = d.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(combo);
    QCOMPARE(combo->count(), 2);
    QCOMPARE(combo->itemText(0), QStringLiteral("テキストファイル(*.csv, *.txt)"));
    QCOMPARE(combo->itemText(1), QStringLiteral("すべてのファイル(*.*)"));
    QCOMPARE(d.selectedNameFilter(), ListFileDialog::kTextFilesFilter);

    d.setDirectory(dir.path());
    d.open();
    // D.CSV must pass the *.csv pattern, so matching ignores case; c.dat and noext must be absent,
    // not just greyed out.
    QTRY_COMPARE(Listed(d), QStringList({"D.CSV", "a.csv", "b.txt"}));
    d.selectNameFilter(ListFileDialog::kAllFilesFilter);
    QCOMPARE(d.selectedNameFilter(), ListFileDialog::kAllFilesFilter);
    // noext has no dot, so matching *.* as a literal wildcard would not be enough to list it.
    QTRY_COMPARE(Listed(d), QStringList({"D.CSV", "a.csv", "b.txt", "c.dat", "noext"}));
    d.reject();
}

void ListFileDialogTest::saveAddsTheDefaultSuffixAndAsksBeforeReplacing() {
    QTemporaryDir dir;
    ListFileDialog d(ListFileDialog::Purpose::Save, nullptr);
    QCOMPARE(d.acceptMode(), QFileDialog::AcceptSave);
    d.setDirectory(dir.path());
    d.open();
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    name->setText(QStringLiteral("newlist"));
    // accept() is public in QDialog but protected in QFileDialog; the cast reaches it, and the
    // virtual call still runs the dialog's own override.
    static_cast<QDialog&>(d).accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.selectedFiles(), QStringList({dir.filePath("newlist.csv")}));

    // An existing file: the dialog asks; answering no keeps it open.
    Touch(dir.filePath("old.csv"));
    d.open();
    name->setText(QStringLiteral("old.csv"));
    bool asked = false;
    // The question box runs its own event loop inside accept(), so the answer has to be queued
    // beforehand. If no box is active when the timer fires, asked stays false and the check below
    // fails.
    QTimer::singleShot(0, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            asked = true;
            QTest::keyClick(box, Qt::Key_Escape);
        }
    });
    static_cast<QDialog&>(d).accept();
    QVERIFY(asked);
    QVERIFY(d.isVisible());
    d.reject();
}

void ListFileDialogTest::acceptingHidesTheNameCompletion_data() {
    // The purpose travels as an int, so the enum needs no metatype declaration; the test casts it
    // back.
    QTest::addColumn<int>("purpose");
    QTest::addColumn<QString>("typed");
    // (Saving over an existing file would ask first: a new name keeps the test unblocked.)
    QTest::newRow("open, a listed name") << int(ListFileDialog::Purpose::Open) << "list1.csv";
    // "list" matches list1.csv and list2.csv, so the popup appears, yet the accepted name becomes
    // list.csv, which does not exist.
    QTest::newRow("save, a new name") << int(ListFileDialog::Purpose::Save) << "list";
}

void ListFileDialogTest::acceptingHidesTheNameCompletion() {
    // Typing part of a name shows the completion popup; Enter accepts the dialog. The popup
    // must go with the dialog: left on screen, it would swallow the operator's next click.
    QFETCH(int, purpose);
    QFETCH(QString, typed);
    QTemporaryDir dir;
    for (const char* name : {"list1.csv", "list2.csv", "other.csv"})
        Touch(dir.filePath(QString::fromLatin1(name)));
    ListFileDialog d(static_cast<ListFileDialog::Purpose>(purpose), nullptr);
    d.setDirectory(dir.path());
    d.open();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    // The completer draws its names from the model, so typing before the three files are loaded
    // might bring up no popup.
    QTRY_COMPARE(Listed(d).size(), 3);
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name && name->completer());
    QAbstractItemView* popup = name->completer()->popup();
    name->setFocus();
    QTest::keyClicks(name, typed);
    QTRY_VERIFY(popup->isVisible());

    // While the popup is open it receives the keys, so Return is sent there and has to travel on
    // to accept the dialog.
    QTest::keyClick(popup, Qt::Key_Return);
    QTRY_VERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    // Checked without retrying: the popup must already be gone once the dialog is hidden.
    QVERIFY(!popup->isVisible());
}
