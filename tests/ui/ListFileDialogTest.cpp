#include "ListFileDialogTest.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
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

// The names the dialog's file list shows, sorted.
QStringList Listed(QFileDialog& d) {
    auto* model = d.findChild<QFileSystemModel*>();
    const QModelIndex root =
        d.findChild<QAbstractItemView*>(QStringLiteral("listView"))->rootIndex();
    QStringList names;
    for (int r = 0; r < model->rowCount(root); ++r)
        names << model->index(r, 0, root).data().toString();
    names.sort();
    return names;
}

// Shows d on dir, holding list1.csv, list2.csv and other.csv, and types typed into its file
// name: popup is the completion list, shown.
void ShowCompletion(ListFileDialog& d, const QTemporaryDir& dir, const QString& typed,
                    QAbstractItemView*& popup) {
    for (const char* file : {"list1.csv", "list2.csv", "other.csv"})
        Touch(dir.filePath(QString::fromLatin1(file)));
    d.setDirectory(dir.path());
    d.open();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTRY_COMPARE(Listed(d).size(), 3);
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    QVERIFY(name && name->completer());
    popup = name->completer()->popup();
    name->setFocus();
    QTest::keyClicks(name, typed);
    QTRY_VERIFY(popup->isVisible());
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
    ListFileDialog d(static_cast<ListFileDialog::Purpose>(purpose), nullptr);
    QAbstractItemView* popup = nullptr;
    ShowCompletion(d, dir, typed, popup);
    if (QTest::currentTestFailed()) return;

    QTest::keyClick(popup, Qt::Key_Return);
    QTRY_VERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!popup->isVisible());
}

void ListFileDialogTest::firstClickOnTheButtonAcceptsWhileTheCompletionShows_data() {
    acceptingHidesTheNameCompletion_data();
}

void ListFileDialogTest::firstClickOnTheButtonAcceptsWhileTheCompletionShows() {
    // The completion popup is open when the operator clicks 開く or 保存: the click goes
    // through the window as the operator's does, and that one click accepts the dialog.
    QFETCH(int, purpose);
    QFETCH(QString, typed);
    QTemporaryDir dir;
    ListFileDialog d(static_cast<ListFileDialog::Purpose>(purpose), nullptr);
    QAbstractItemView* popup = nullptr;
    ShowCompletion(d, dir, typed, popup);
    if (QTest::currentTestFailed()) return;

    auto* buttons = d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    QPushButton* accept =
        buttons->button(d.acceptMode() == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                                  : QDialogButtonBox::Save);
    QVERIFY(accept && accept->isEnabled());
    const QPoint at = accept->mapTo(&d, accept->rect().center());
    QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(!d.isVisible());
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QVERIFY(!popup->isVisible());
    QCOMPARE(d.selectedFiles().size(), 1);
    QVERIFY2(d.selectedFiles().front().startsWith(dir.filePath(typed)),
             qPrintable(d.selectedFiles().front()));
}

void ListFileDialogTest::cancelKeepsTheFilterAndNameLastConfirmed() {
    QTemporaryDir dir;
    Touch(dir.filePath("c.dat"));
    ListFileDialog d(ListFileDialog::Purpose::Open, nullptr);
    d.setDirectory(dir.path());
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const auto reopen = [&] {
        d.open();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
    };

    // Nothing confirmed yet: a cancelled choice leaves the first filter and no name.
    reopen();
    d.selectNameFilter(ListFileDialog::kAllFilesFilter);
    name->setText(QStringLiteral("c.dat"));
    d.reject();
    reopen();
    QCOMPARE(d.selectedNameFilter(), ListFileDialog::kTextFilesFilter);
    QCOMPARE(name->text(), QString());
    d.reject();

    // Confirmed: offered again.
    reopen();
    d.selectNameFilter(ListFileDialog::kAllFilesFilter);
    name->setText(QStringLiteral("c.dat"));
    static_cast<QDialog&>(d).accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));
    QCOMPARE(d.selectedFiles(), QStringList({dir.filePath("c.dat")}));
    reopen();
    QCOMPARE(d.selectedNameFilter(), ListFileDialog::kAllFilesFilter);
    QCOMPARE(name->text(), QStringLiteral("c.dat"));

    // Then changed and cancelled: the confirmed ones come back.
    d.selectNameFilter(ListFileDialog::kTextFilesFilter);
    name->setText(QStringLiteral("other"));
    d.reject();
    reopen();
    QCOMPARE(d.selectedNameFilter(), ListFileDialog::kAllFilesFilter);
    QCOMPARE(name->text(), QStringLiteral("c.dat"));
    d.reject();
}

void ListFileDialogTest::aFolderRemovedAndMadeAgainIsShownAgain() {
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("一覧"));
    QVERIFY(QDir().mkdir(folder));
    Touch(folder + QStringLiteral("/a.csv"));
    ListFileDialog d(ListFileDialog::Purpose::Open, nullptr);
    auto* name = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* lookIn = d.findChild<QComboBox*>(QStringLiteral("lookInCombo"));
    d.setDirectory(folder);
    d.open();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QTRY_COMPARE(Listed(d), QStringList({"a.csv"}));
    name->setText(QStringLiteral("a.csv"));
    static_cast<QDialog&>(d).accept();
    QCOMPARE(d.result(), int(QDialog::Accepted));

    // Removed and made again while the dialog is closed: shown with what it holds now. (The
    // pause lets the dialog's file system model take in the removal, after which Qt alone
    // would go on showing what it read before.)
    QVERIFY(QDir(folder).removeRecursively());
    QTest::qWait(200);
    QVERIFY(QDir().mkdir(folder));
    Touch(folder + QStringLiteral("/b.csv"));
    d.open();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.directory().absolutePath(), folder);
    QCOMPARE(lookIn->currentText(), folder);
    QTRY_COMPARE(Listed(d), QStringList({"b.csv"}));
    d.reject();

    // Gone for good: the dialog starts in the documents folder, or the home folder.
    QVERIFY(QDir(folder).removeRecursively());
    d.open();
    QVERIFY(QTest::qWaitForWindowExposed(&d));
    QCOMPARE(d.directory().absolutePath(), ListFileDialog::FallbackFolder());
    QVERIFY(QDir(ListFileDialog::FallbackFolder()).exists());
    d.reject();
}
