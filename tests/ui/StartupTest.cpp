#include "StartupTest.h"

#include <stdexcept>

#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include "Application.h"
#include "FakeUiServices.h"
#include "ScopedErrorHandler.h"
#include "Startup.h"
#include "ufrmVessaroTool.h"

namespace {

Application& App() { return *static_cast<Application*>(QCoreApplication::instance()); }

// A window whose construction fails after the components were built.
class FailingForm : public TForm1 {
  public:
    explicit FailingForm(const ui::UiServices& services) : TForm1(services) {
        throw std::runtime_error("ウィンドウを作成できません");
    }
};

}  // namespace

void StartupTest::runsTheWindowUntilItIsClosed() {
    FakeUiServices fake;
    bool sawWindow = false;
    QTimer::singleShot(0, [&] {
        sawWindow = Form1 != nullptr && Form1->isVisible();
        if (Form1) {
            QTest::keyClicks(Form1->findChild<QLineEdit*>("edBookID"), "A1");
            Form1->close();  // the tool window's close button
        }
    });
    QCOMPARE(Startup::Run(App(), fake.Services()), 0);
    QVERIFY(sawWindow);
    QVERIFY(Form1 == nullptr);
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Vessaro"));
    QVERIFY(fake.errors.isEmpty());
}

void StartupTest::failureWhileBuildingTheWindowShowsTheErrorAndReturnsZero() {
    FakeUiServices fake;
    const int code = Startup::Run(App(), fake.Services(),
                                  [](const ui::UiServices& s) { return new FailingForm(s); });
    QCOMPARE(code, 0);
    QCOMPARE(fake.errors, QStringList({QStringLiteral("ウィンドウを作成できません")}));
    QVERIFY(Form1 == nullptr);
}

void StartupTest::nonStandardFailureShowsAnEmptyErrorAndReturnsZero() {
    FakeUiServices fake;
    const int code =
        Startup::Run(App(), fake.Services(), [](const ui::UiServices&) -> TForm1* { throw 42; });
    QCOMPARE(code, 0);
    QCOMPARE(fake.errors, QStringList({QString()}));
}

void StartupTest::exceptionFromAnEventHandlerIsShownAndTheLoopGoesOn() {
    QStringList shown;
    ScopedErrorHandler record(App(), [&](const QString& m) { shown << m; });
    QTimer::singleShot(0, [] { throw std::runtime_error("原簿が閉じています"); });
    QTimer::singleShot(0, [] { throw 7; });
    bool ranAfter = false;
    QTimer::singleShot(5, [&] { ranAfter = true; });
    QTRY_VERIFY(ranAfter);
    QCOMPARE(shown, QStringList({QStringLiteral("原簿が閉じています"), QString()}));
}
