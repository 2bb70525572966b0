#include "Form1Test.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "Form1Layout.h"
#include "ListFileDialog.h"
#include "ScopedFileSizeLimit.h"
#include "ufrmVessaroTool.h"

namespace {

using Ids = std::vector<std::string>;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

Form1Test::Form1Test() = default;
Form1Test::~Form1Test() = default;

void Form1Test::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    fake_ = FakeUiServices();
    form_ = std::make_unique<TForm1>(fake_.Services());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

void Form1Test::cleanup() { form_.reset(); }

QString Form1Test::Path(const QString& name) const { return dir_->filePath(name); }

void Form1Test::Add(const QString& text) {
    auto* ed = form_->findChild<QLineEdit*>("edBookID");
    ed->setText(text);
    QTest::keyClick(ed, Qt::Key_Return);
}

void Form1Test::Select(int row) {
    auto* list = form_->findChild<QListView*>("lbBookID");
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect);
}

void Form1Test::buildsTheDesignedWindow() {
    auto* ed = form_->findChild<QLineEdit*>("edBookID");
    auto* list = form_->findChild<QListView*>("lbBookID");
    auto* button = form_->findChild<QPushButton*>("btnJoseki");
    auto* menu = form_->findChild<QMenu*>("PopupMenu1");
    QVERIFY(ed && list && button && menu);
    QVERIFY(form_->findChild<ui::ListFileDialog*>("OpenDialog1"));
    QVERIFY(form_->findChild<ui::ListFileDialog*>("SaveDialog1"));

    QCOMPARE(form_->windowTitle(), QStringLiteral("Vessaro"));
    QCOMPARE(form_->windowType(), Qt::Tool);
    QVERIFY(form_->testAttribute(Qt::WA_QuitOnClose));
    QCOMPARE(button->text(), QStringLiteral("除籍する"));
    QVERIFY(!button->isEnabled());
    QVERIFY(!button->autoDefault() && !button->isDefault());
    QVERIFY(list->uniformItemSizes());

    // Fixed size; the layout at the screen's dpi is checked by layoutFitsAtTwoDpis.
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    QCOMPARE(form_->size(), form_->minimumSize());
    QCOMPARE(form_->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));

    // Tab order: the next widget in the focus chain that takes focus by Tab.
    const auto nextTabStop = [](QWidget* w) {
        do w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    QCOMPARE(nextTabStop(ed), list);
    QCOMPARE(nextTabStop(list), button);

    QStringList captions;
    for (QAction* a : menu->actions()) {
        captions << (a->isSeparator() ? QStringLiteral("-") : a->text());
        QVERIFY(a->shortcut().isEmpty());
        QVERIFY(a->isEnabled());
    }
    QCOMPARE(captions, QStringList({"開く", "保存", "-", "削除", "すべて削除"}));
    QCOMPARE(menu->actions().at(2)->objectName(), QStringLiteral("N3"));
}

void Form1Test::layoutFitsAtTwoDpis() {
    // This screen's dpi, and 1.5 times as many dots per inch in a second process (the
    // window is laid out once, when it is built).
    const Form1Layout here = Form1Layout::Measure(*form_);
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const int otherDpi = qRound(here.dpi * 1.5);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
    env.insert(QStringLiteral("QT_FONT_DPI"), QString::number(otherDpi));
    other.setProcessEnvironment(env);
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("Form1Layout")});
    QVERIFY2(other.waitForFinished(60000), qPrintable(other.errorString()));
    QCOMPARE(other.exitCode(), 0);
    const auto there = Form1Layout::FromText(QString::fromUtf8(other.readAllStandardOutput()));
    QVERIFY2(there.has_value(), "the second process printed no layout");
    QCOMPARE(qRound(there->dpi), otherDpi);

    QVERIFY2(here.Faults().isEmpty(), qPrintable(here.ToText() + here.Faults()));
    QVERIFY2(there->Faults().isEmpty(), qPrintable(there->ToText() + there->Faults()));
    // The same window, only finer: every size and place grows with the dpi.
    const QString differences = here.DifferencesScaledTo(*there);
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
}

void Form1Test::enterAppendsTheTextAndKeepsItSelected() {
    auto* ed = form_->findChild<QLineEdit*>("edBookID");
    auto* button = form_->findChild<QPushButton*>("btnJoseki");
    QTest::keyClicks(ed, "AB12");
    QTest::keyClick(ed, Qt::Key_Return);
    QCOMPARE(form_->BookIds(), Ids({"AB12"}));
    QVERIFY(button->isEnabled());
    QCOMPARE(ed->text(), QStringLiteral("AB12"));
    QCOMPARE(ed->selectedText(), QStringLiteral("AB12"));

    QTest::keyClick(ed, Qt::Key_Enter);  // keypad Enter, same ID again
    QTest::keyClicks(ed, "C");           // replaces the selected text
    QCOMPARE(ed->text(), QStringLiteral("C"));
    Add(QStringLiteral("   "));
    Add(QStringLiteral("図書〜1"));
    QCOMPARE(form_->BookIds(), Ids({"AB12", "AB12", "   ",
                                    "\x90\x7D\x8F\x91\x81\x60"
                                    "1"}));
    QCOMPARE(form_->findChild<QListView*>("lbBookID")->model()->index(3, 0).data().toString(),
             QStringLiteral("図書～1"));
    QVERIFY(fake_.errors.isEmpty());
}

void Form1Test::enterInAnEmptyFieldAddsNothing() {
    auto* button = form_->findChild<QPushButton*>("btnJoseki");
    Add(QString());
    QVERIFY(form_->BookIds().empty());
    QVERIFY(!button->isEnabled());
    Add(QStringLiteral("X"));
    Add(QString());
    QCOMPARE(form_->BookIds(), Ids({"X"}));
    QVERIFY(button->isEnabled());
}

void Form1Test::enterRefusesCharactersWithoutCp932Form() {
    Add(QStringLiteral("A1"));
    Add(QStringLiteral("B😀2"));
    QCOMPARE(form_->BookIds(), Ids({"A1"}));
    QCOMPARE(fake_.errors.size(), 1);
    QVERIFY2(fake_.errors.front().contains(QStringLiteral("「😀」(U+1F600)")),
             qPrintable(fake_.errors.front()));
    // The window goes on working.
    Add(QStringLiteral("C3"));
    QCOMPARE(form_->BookIds(), Ids({"A1", "C3"}));
}

void Form1Test::openAndSaveRoundTripTheBytes() {
    // LF CR gives an empty entry; undecodable bytes survive; the last line has no break.
    const QByteArray original("AB12\n\r\x90\x7D\x8F\x91\r\n123,456\r\n\x80\xFD\r\nlast");
    WriteAll(Path("in.txt"), original);
    fake_.openPath = Path("in.txt");
    form_->N1Click();
    const Ids expected{"AB12", "", "\x90\x7D\x8F\x91", "123,456", "\x80\xFD", "last"};
    QCOMPARE(form_->BookIds(), expected);
    QVERIFY(form_->findChild<QPushButton*>("btnJoseki")->isEnabled());

    fake_.savePath = Path("out.csv");
    form_->N2Click();
    QCOMPARE(ReadAll(Path("out.csv")),
             QByteArray("AB12\r\n\r\n\x90\x7D\x8F\x91\r\n123,456\r\n\x80\xFD\r\nlast\r\n"));

    form_->N5Click();
    fake_.openPath = Path("out.csv");
    form_->N1Click();
    QCOMPARE(form_->BookIds(), expected);
    QCOMPARE(fake_.openDialogRuns, 2);
    QCOMPARE(fake_.saveDialogRuns, 1);
    QVERIFY(fake_.errors.isEmpty());
}

void Form1Test::emptyListSavesAnEmptyFileAndOpensBack() {
    WriteAll(Path("list.csv"), "OLD\r\n");
    fake_.savePath = Path("list.csv");
    form_->N2Click();
    QCOMPARE(ReadAll(Path("list.csv")), QByteArray());

    Add(QStringLiteral("X"));
    fake_.openPath = Path("list.csv");
    form_->N1Click();
    QVERIFY(form_->BookIds().empty());
    QVERIFY(!form_->findChild<QPushButton*>("btnJoseki")->isEnabled());
    QVERIFY(fake_.errors.isEmpty());
}

void Form1Test::cancelledDialogsChangeNothing() {
    Add(QStringLiteral("X"));
    WriteAll(Path("keep.csv"), "OLD\r\n");
    form_->N1Click();  // both paths unset: the operator cancels
    form_->N2Click();
    QCOMPARE(fake_.openDialogRuns, 1);
    QCOMPARE(fake_.saveDialogRuns, 1);
    QCOMPARE(form_->BookIds(), Ids({"X"}));
    QCOMPARE(ReadAll(Path("keep.csv")), QByteArray("OLD\r\n"));
}

void Form1Test::deleteTakesTheSelectedEntryOnly() {
    auto* button = form_->findChild<QPushButton*>("btnJoseki");
    for (const char* id : {"A", "B", "C"}) Add(QString::fromLatin1(id));
    form_->findChild<QListView*>("lbBookID")->selectionModel()->clearSelection();
    form_->N4Click();
    QCOMPARE(form_->BookIds(), Ids({"A", "B", "C"}));

    Select(1);
    form_->findChild<QAction*>("N4")->trigger();
    QCOMPARE(form_->BookIds(), Ids({"A", "C"}));

    form_->N5Click();
    Add(QStringLiteral("only"));
    Select(0);
    form_->N4Click();
    QVERIFY(form_->BookIds().empty());
    QVERIFY(!button->isEnabled());
}

void Form1Test::deleteAllEmptiesTheList() {
    auto* button = form_->findChild<QPushButton*>("btnJoseki");
    form_->findChild<QAction*>("N5")->trigger();  // on an empty list
    QVERIFY(form_->BookIds().empty());
    QVERIFY(!button->isEnabled());
    Add(QStringLiteral("A"));
    Add(QStringLiteral("B"));
    form_->findChild<QAction*>("N5")->trigger();
    QVERIFY(form_->BookIds().empty());
    QVERIFY(!button->isEnabled());
}

void Form1Test::failedOpenReportsAndKeepsTheList() {
    Add(QStringLiteral("A"));
    fake_.openPath = Path("missing.csv");
    form_->N1Click();
    QDir().mkdir(Path("folder.csv"));
    fake_.openPath = Path("folder.csv");
    form_->N1Click();
    QCOMPARE(fake_.errors,
             QStringList({QStringLiteral("ファイル %1 は開けません").arg(Path("missing.csv")),
                          QStringLiteral("ファイル %1 は開けません").arg(Path("folder.csv"))}));
    QCOMPARE(form_->BookIds(), Ids({"A"}));
    QVERIFY(form_->findChild<QPushButton*>("btnJoseki")->isEnabled());
}

void Form1Test::failedCreateReportsAndKeepsTheList() {
    Add(QStringLiteral("A"));
    fake_.savePath = Path("no/such/folder/list.csv");
    form_->N2Click();
    QDir().mkdir(Path("folder.csv"));
    fake_.savePath = Path("folder.csv");
    form_->N2Click();
    QCOMPARE(
        fake_.errors,
        QStringList(
            {QStringLiteral("ファイル %1 を作成できません").arg(Path("no/such/folder/list.csv")),
             QStringLiteral("ファイル %1 を作成できません").arg(Path("folder.csv"))}));
    QCOMPARE(form_->BookIds(), Ids({"A"}));
    QVERIFY(QFileInfo(Path("folder.csv")).isDir());
}

void Form1Test::failedWriteLeavesTheOldFileAsItWas() {
#ifdef Q_OS_UNIX
    const QByteArray old("OLD1\r\nOLD2\r\n");
    WriteAll(Path("list.csv"), old);
    for (int i = 0; i < 200; ++i) Add(QStringLiteral("%1").arg(i, 30, 10, QLatin1Char('0')));

    // Let the process write at most 1 KiB into any file: the save runs out of room.
    fake_.savePath = Path("list.csv");
    {
        testsupport::ScopedFileSizeLimit small(1024);
        form_->N2Click();
    }

    QCOMPARE(fake_.errors, QStringList({QStringLiteral("ストリームへの書き込みエラー")}));
    QCOMPARE(ReadAll(Path("list.csv")), old);
    QCOMPARE(QDir(dir_->path()).entryList(QDir::Files | QDir::Hidden), QStringList({"list.csv"}));
    QCOMPARE(form_->BookIds().size(), std::size_t(200));
#else
    QSKIP("needs a per-process file size limit (POSIX)");
#endif
}

void Form1Test::listContextMenuOpensThePopup() {
    auto* list = form_->findChild<QListView*>("lbBookID");
    auto* menu = form_->findChild<QMenu*>("PopupMenu1");
    emit list->customContextMenuRequested(QPoint(10, 10));
    QTRY_VERIFY(menu->isVisible());
    menu->close();
}
