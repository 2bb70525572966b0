#include "Form1Test.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include "Form1Layout.h"
#include "ListFileDialog.h"
#include "RegisterFixture.h"
#include "ufrmVessaroTool.h"

namespace {

using Ids = std::vector<std::string>;

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // The marker keeps a file that cannot be opened distinct from one that is empty.
    if (!f.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

}  // namespace

// The constructor and destructor are defined here, where TForm1 is a complete type, because
// unique_ptr needs that to delete it.
Form1Test::Form1Test() = default;
Form1Test::~Form1Test() = default;

void Form1Test::init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // Clears the previous test's records before the new form is built. The form's callbacks point
    // at this member, so it is assigned in place and keeps its address.
    fake_ = FakeUiServices();
    form_ = std::make_unique<TForm1>(fake_.Services());
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

// Destroys the form while fake_, which its callbacks use, still exists. The temporary folder stays
// until the next init or the end of the object.
void Form1Test::cleanup() { form_.reset(); }

QString Form1Test::Path(const QString& name) const { return dir_->filePath(name); }

QStringList Form1Test::Shown() const {
    const QAbstractItemModel* model = form_->findChild<QListView*>("lbBookID")->model();
    QStringList rows;
    for (int r = 0; r < model->rowCount(); ++r) rows << model->index(r, 0).data().toString();
    return rows;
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
#ifdef Q_OS_WIN
    QCOMPARE(form_->windowType(), Qt::Window);  // a tool window would have no taskbar button
#else
    QCOMPARE(form_->windowType(), Qt::Tool);
#endif
    // Qt sets this attribute by default only for ordinary windows. A tool window without it would
    // not end the application when closed.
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
        // The focus chain also holds widgets that Tab does not stop at, so the loop steps over
        // them.
        do w = w->nextInFocusChain();
        while (!(w->focusPolicy() & Qt::TabFocus));
        return w;
    };
    QCOMPARE(nextTabStop(ed), list);
    QCOMPARE(nextTabStop(list), button);

    QStringList captions;
    for (QAction* a : menu->actions()) {
        // A separator is entered as "-" so that its place among the captions is checked too.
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
    Form1Layout::TypeTwoEntries(*form_);
    const Form1Layout here = Form1Layout::Measure(*form_);
    QProcess other;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // For example, 96 dpi here gives 144 in the second process.
    const int otherDpi = qRound(here.dpi * 1.5);
    // The offscreen platform needs no display. With high-dpi scaling off, sizes stay in real
    // pixels, and QT_FONT_DPI alone sets the logical dpi that the layout follows.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QT_ENABLE_HIGHDPI_SCALING"), QStringLiteral("0"));
    env.insert(QStringLiteral("QT_FONT_DPI"), QString::number(otherDpi));
    other.setProcessEnvironment(env);
    // The child is this same executable, told by its argument to print a layout. FromText rejects
    // its output if a line holds a word after the first that is not a number.
    other.start(QCoreApplication::applicationFilePath(), {QStringLiteral("Form1Layout")});
    QVERIFY2(other.waitForFinished(60000), qPrintable(other.errorString()));
    QCOMPARE(other.exitCode(), 0);
    const auto there = Form1Layout::FromText(QString::fromUtf8(other.readAllStandardOutput()));
    QVERIFY2(there.has_value(), "the second process printed no layout");
    // Proves that the child took the requested dpi. Otherwise the comparison below could pass on
    // two layouts of the same size.
    QCOMPARE(qRound(there->dpi), otherDpi);

    QVERIFY2(here.Faults().isEmpty(), qPrintable(here.ToText() + here.Faults()));
    QVERIFY2(there->Faults().isEmpty(), qPrintable(there->ToText() + there->Faults()));
    // The list box's rows are 12 pixels apart at 96 dpi.
    QCOMPARE(here.rowPitch, qRound(12 * here.dpi / 96));
    // At 144 dpi this is 12 * 144 / 96 = 18 pixels.
    QCOMPARE(there->rowPitch, qRound(12 * there->dpi / 96));
    // The same window, only finer: every size and place grows with the dpi.
    const QString differences = here.DifferencesScaledTo(*there);
    QVERIFY2(differences.isEmpty(), qPrintable(differences));
}

void Form1Test::typingAndEnterReachTheLogic() {
    auto* ed = form_->findChild<QLineEdit*>("edBookID");
    auto* button = form_->findChild<QPushButton*>("btnJoseki");
    QTest::keyClicks(ed, "AB12");
    // Typing alone adds nothing; the ID enters the list on Enter.
    QVERIFY(form_->BookIds().empty());
    QTest::keyClick(ed, Qt::Key_Return);
    QCOMPARE(form_->BookIds(), Ids({"AB12"}));
    QVERIFY(button->isEnabled());
    QCOMPARE(ed->text(), QStringLiteral("AB12"));
    // The ID stays in the field, fully selected, so the next one can be typed straight over it.
    QCOMPARE(ed->selectedText(), QStringLiteral("AB12"));

    QTest::keyClick(ed, Qt::Key_Enter);  // keypad Enter, same ID again
    QTest::keyClicks(ed, "C");           // replaces the selected text
    QCOMPARE(ed->text(), QStringLiteral("C"));

    // The field's text goes to the list as cp932 bytes, the JIS wave dash as cp932's tilde;
    // the list view shows them decoded.
    ed->setText(QStringLiteral("図書〜1"));
    QTest::keyClick(ed, Qt::Key_Return);
    // The repeated ID is kept as a second entry, and the "C" typed without Enter never got in. The
    // literal is split before the 1 because a hex escape takes every hex digit that follows, so
    // \x60 and 1 would run together.
    QCOMPARE(form_->BookIds(), Ids({"AB12", "AB12",
                                    "\x90\x7D\x8F\x91\x81\x60"
                                    "1"}));
    // The bytes 0x81 0x60 decode to the full-width tilde, not to the wave dash that was entered.
    QCOMPARE(Shown(), QStringList({"AB12", "AB12", "図書～1"}));
    QVERIFY(fake_.errors.isEmpty());

    // Text cp932 cannot hold reaches the error box, naming the character.
    ed->setText(QStringLiteral("B😀2"));
    QTest::keyClick(ed, Qt::Key_Return);
    QCOMPARE(fake_.errors.size(), 1);
    QVERIFY2(fake_.errors.front().contains(QStringLiteral("「😀」(U+1F600)")),
             qPrintable(fake_.errors.front()));
    // The refused text adds no entry, not even a part of it.
    QCOMPARE(form_->BookIds().size(), std::size_t(3));
}

void Form1Test::popupCommandsReachTheHandlers() {
    auto* list = form_->findChild<QListView*>("lbBookID");
    auto* button = form_->findChild<QPushButton*>("btnJoseki");
    // Triggers the action directly, without opening the popup menu.
    const auto trigger = [this](const char* name) { form_->findChild<QAction*>(name)->trigger(); };
    // File and folder names outside ASCII reach the file system and the messages intact.
    const QString folder = Path(QStringLiteral("一覧"));
    QVERIFY(QDir().mkdir(folder));
    // The third line holds two bytes that do not decode, to show that the list keeps bytes it
    // cannot display.
    const QByteArray content("AB12\r\n\x90\x7D\x8F\x91\r\n\x80\xFD\r\n");
    WriteAll(folder + QStringLiteral("/入力.txt"), content);

    fake_.openPath = folder + QStringLiteral("/入力.txt");
    trigger("N1");
    QCOMPARE(form_->BookIds(), Ids({"AB12", "\x90\x7D\x8F\x91", "\x80\xFD"}));
    // Each undecodable byte is shown as one replacement character, while BookIds still holds the
    // original bytes.
    QCOMPARE(Shown(), QStringList({"AB12", "図書", "\uFFFD\uFFFD"}));
    QVERIFY(button->isEnabled());

    fake_.savePath = folder + QStringLiteral("/出力.csv");
    trigger("N2");
    // Saving writes the stored bytes, not the displayed text, so the file matches the input,
    // including the undecodable line and the final line break.
    QCOMPARE(ReadAll(folder + QStringLiteral("/出力.csv")), content);

    // 削除 takes the row selected in the list view.
    list->selectionModel()->select(list->model()->index(1, 0), QItemSelectionModel::ClearAndSelect);
    trigger("N4");
    QCOMPARE(form_->BookIds(), Ids({"AB12", "\x80\xFD"}));
    QCOMPARE(Shown(), QStringList({"AB12", "\uFFFD\uFFFD"}));

    // A cancelled dialog changes nothing; an error shows with the path as chosen.
    fake_.openPath.reset();
    trigger("N1");
    QCOMPARE(form_->BookIds().size(), std::size_t(2));
    const QString missing = folder + QStringLiteral("/無い.txt");
    fake_.openPath = missing;
    trigger("N1");
    // Comparing the whole list of errors also shows that the cancelled dialog reported none.
    QCOMPARE(
        fake_.errors,
        QStringList(
            {QStringLiteral("ファイル %1 は開けません").arg(QDir::toNativeSeparators(missing))}));
    // A file that cannot be opened leaves the current list as it was.
    QCOMPARE(form_->BookIds().size(), std::size_t(2));

    trigger("N5");
    QVERIFY(form_->BookIds().empty());
    QVERIFY(Shown().isEmpty());
    QVERIFY(!button->isEnabled());
    // The three runs are the successful load, the cancelled dialog and the missing file.
    QCOMPARE(fake_.openDialogRuns, 3);
    QCOMPARE(fake_.saveDialogRuns, 1);
}

void Form1Test::buttonRunsTheDeaccessionOnTheList() {
    batchtest::Register library;
    // B2 is in the register but not in the window's list, so the expected count is 1.
    library.writeMaster({{{"MS_BOOKID", "A1"}}, {{"MS_BOOKID", "B2"}}});
    library.writeJoseki();
    auto* ed = form_->findChild<QLineEdit*>("edBookID");
    QTest::keyClicks(ed, "A1");
    QTest::keyClick(ed, Qt::Key_Return);
    QTest::mouseClick(form_->findChild<QPushButton*>("btnJoseki"), Qt::LeftButton);
    // Unlike DeaccessionCommandTest, this test does not fix the window's date, so it checks the
    // button's wiring and the report but not the date stamped on the records.
    QCOMPARE(fake_.errors, QStringList());
    QCOMPARE(fake_.beeps, 1);
    QCOMPARE(fake_.messages, QStringList({QStringLiteral("1件の除籍を行いました")}));
}

void Form1Test::listContextMenuOpensThePopup() {
    auto* list = form_->findChild<QListView*>("lbBookID");
    auto* menu = form_->findChild<QMenu*>("PopupMenu1");
    // Emits the view's signal directly instead of simulating a right click, so what is tested is
    // the connection to the menu.
    emit list->customContextMenuRequested(QPoint(10, 10));
    // Keeps processing events until the menu appears or the wait times out, so the menu need not
    // be visible at once.
    QTRY_VERIFY(menu->isVisible());
    menu->close();
}

void Form1Test::rightClickSelectsTheRowUnderThePointer_data() {
    QTest::addColumn<int>("clicked");    // the row right-clicked, -1: below the last row
    QTest::addColumn<Ids>("remaining");  // the list after 削除 from the popup
    QTest::newRow("another row") << 2 << Ids({"A1", "B2"});
    QTest::newRow("the selected row") << 0 << Ids({"B2", "C3"});
    // Below the last row there is no row: the selection stays as it was.
    QTest::newRow("below the last row") << -1 << Ids({"B2", "C3"});
}

void Form1Test::rightClickSelectsTheRowUnderThePointer() {
    // The click goes through the window as the operator's would, so the list view's own
    // mouse handling and the context menu request both see it.
    QFETCH(int, clicked);
    QFETCH(Ids, remaining);
    auto* ed = form_->findChild<QLineEdit*>("edBookID");
    auto* list = form_->findChild<QListView*>("lbBookID");
    auto* menu = form_->findChild<QMenu*>("PopupMenu1");
    for (const char* id : {"A1", "B2", "C3"}) {
        ed->setText(QString::fromLatin1(id));
        QTest::keyClick(ed, Qt::Key_Return);
    }
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);

    const QRect last = list->visualRect(list->model()->index(2, 0));
    const QPoint at = clicked >= 0 ? list->visualRect(list->model()->index(clicked, 0)).center()
                                   : QPoint(last.center().x(), last.bottom() + last.height());
    QVERIFY(clicked >= 0 || !list->indexAt(at).isValid());
    const QPoint inWindow = list->viewport()->mapTo(form_.get(), at);
    QTest::mouseClick(form_->windowHandle(), Qt::RightButton, {}, inWindow);
    QTRY_VERIFY(menu->isVisible());
    form_->findChild<QAction*>("N4")->trigger();
    menu->close();
    QCOMPARE(form_->BookIds(), remaining);
}
