/*
 * Opens the real modal boxes and checks what they show. Each test first arms a timer through
 * WhenBoxOpens, then makes the call that blocks until the box closes. The timer fires inside the
 * box's event loop, copies the box's properties into the test's locals and presses a key to close
 * it. The comparisons come after the call has returned, so a mismatch cannot leave a box open.
 */
#include "DesktopUiServicesTest.h"

#include <functional>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "DesktopUiServices.h"

namespace {

// Calls inspect on the message box once it is open (retrying until it is), from inside its
// own modal loop.
void WhenBoxOpens(const std::function<void(QMessageBox*)>& inspect) {
    // The function returns before the timer fires, so inspect is captured by value. What inspect
    // refers to stays alive because the test is still blocked in its call.
    QTimer::singleShot(10, [inspect] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            inspect(box);
        } else {
            WhenBoxOpens(inspect);
        }
    });
}

}  // namespace

void DesktopUiServicesTest::errorBoxIsCaptionedWithStopIconAndOk() {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    WhenBoxOpens([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->standardButtons();
        QTest::keyClick(box, Qt::Key_Return);
    });
    ui::DesktopUiServices::ShowErrorBox(QStringLiteral("原簿が閉じています"));
    QCOMPARE(title, QStringLiteral("Vessaro"));
    QCOMPARE(text, QStringLiteral("原簿が閉じています."));
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
}

void DesktopUiServicesTest::messageDialogHasOneOkButtonAndSitsAtTheScreenCentre() {
    QString title, text, buttonText;
    // Starts at a value the test does not expect, so an inspection that never ran fails the
    // comparison below.
    QMessageBox::Icon icon = QMessageBox::Critical;
    int buttonCount = 0;
    bool okIsDefaultAndEscape = false;
    QPoint centre, screenCentre;
    WhenBoxOpens([&](QMessageBox* box) {
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttonCount = int(box->buttons().size());
        buttonText = box->buttons().value(0)->text();
        okIsDefaultAndEscape = box->defaultButton() == box->buttons().value(0) &&
                               box->escapeButton() == box->buttons().value(0);
        centre = box->frameGeometry().center();
        screenCentre = box->screen()->availableGeometry().center();
        // Escape closes the box through its escape button, and the blocked call then returns.
        QTest::keyClick(box, Qt::Key_Escape);
    });
    ui::DesktopUiServices::ShowMessageDialog(QStringLiteral("3件の除籍を行いました"));
    QCOMPARE(title, QStringLiteral("Vessaro"));
    QCOMPARE(text, QStringLiteral("3件の除籍を行いました"));  // no "." added
    QCOMPARE(icon, QMessageBox::NoIcon);
    QCOMPARE(buttonCount, 1);
    QCOMPARE(buttonText, QStringLiteral("OK"));
    QVERIFY(okIsDefaultAndEscape);
    // The limit of 2 leaves room for rounding: a centre one pixel off both across and down still
    // passes.
    QVERIFY2((centre - screenCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("%1,%2 vs %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(screenCentre.x())
                            .arg(screenCentre.y())));
}
