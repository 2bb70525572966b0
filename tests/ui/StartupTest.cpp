#include "StartupTest.h"

#include <map>
#include <stdexcept>
#include <string>

#include <QLineEdit>
#include <QLoggingCategory>
#include <QProcess>
#include <QTest>
#include <QTimer>

#include "Application.h"
#include "DisplayCheck.h"
#include "FakeUiServices.h"
#include "ScopedErrorHandler.h"
#include "ScopedStartFailureReport.h"
#include "Startup.h"
#include "ufrmVessaroTool.h"

namespace {

// The arguments of a table row as the start-up check takes them.
std::vector<std::string> Strings(const QStringList& list) {
    std::vector<std::string> out;
    for (const QString& a : list) out.push_back(a.toStdString());
    return out;
}

// An environment of NAME=VALUE items, as the start-up check looks names up in it.
DisplayCheck::Lookup LookupOf(const QStringList& environment) {
    std::map<std::string, std::string> values;
    for (const QString& item : environment)
        values[item.section(QLatin1Char('='), 0, 0).toStdString()] =
            item.section(QLatin1Char('='), 1).toStdString();
    return [values](const std::string& name) -> std::optional<std::string> {
        const auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

// The unchecked downcast holds because main creates an Application as the process's only
// QCoreApplication.
Application& App() { return *static_cast<Application*>(QCoreApplication::instance()); }

// A window whose construction fails after the components were built.
class FailingForm : public TForm1 {
  public:
    // By the time the body throws, the TForm1 part is complete, so unwinding runs its destructor.
    // That makes this a test of cleaning up a built window, not just of a failed allocation.
    explicit FailingForm(const ui::UiServices& services) : TForm1(services) {
        throw std::runtime_error("ウィンドウを作成できません");
    }
};

}  // namespace

void StartupTest::runsTheWindowUntilItIsClosed() {
    FakeUiServices fake;
    bool sawWindow = false;
    // Run blocks until the window closes, so the steps are queued first and fire once its event
    // loop turns. The results are kept in sawWindow and checked afterwards, outside the event
    // handler.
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
    // No closing timer is queued: with no window to close, Run has to return by itself.
    const int code = Startup::Run(App(), fake.Services(),
                                  [](const ui::UiServices& s) { return new FailingForm(s); });
    QCOMPARE(code, 0);
    QCOMPARE(fake.errors, QStringList({QStringLiteral("ウィンドウを作成できません")}));
    QVERIFY(Form1 == nullptr);
}

void StartupTest::nonStandardFailureShowsAnEmptyErrorAndReturnsZero() {
    FakeUiServices fake;
    // An int carries no message, so the error shown is an empty string. The lambda states its
    // return type because a body that only throws would deduce void.
    const int code =
        Startup::Run(App(), fake.Services(), [](const ui::UiServices&) -> TForm1* { throw 42; });
    QCOMPARE(code, 0);
    QCOMPARE(fake.errors, QStringList({QString()}));
}

void StartupTest::exceptionFromAnEventHandlerIsShownAndTheLoopGoesOn() {
    QStringList shown;
    // Replaces the handler from main, which would count these deliberate errors and fail the whole
    // run. Declared after shown, so it is destroyed first and the handler never refers to a dead
    // list.
    ScopedErrorHandler record(App(), [&](const QString& m) { shown << m; });
    QTimer::singleShot(0, [] { throw std::runtime_error("原簿が閉じています"); });
    QTimer::singleShot(0, [] { throw 7; });
    bool ranAfter = false;
    // Due after the two throwing timers, so it can run only if the loop survived both exceptions.
    QTimer::singleShot(5, [&] { ranAfter = true; });
    // The retrying check spins the event loop, and it is in there that the timers throw.
    QTRY_VERIFY(ranAfter);
    QCOMPARE(shown, QStringList({QStringLiteral("原簿が閉じています"), QString()}));
}

void StartupTest::aScreenIsNeededOnlyWithoutDisplayOrPlatform_data() {
    QTest::addColumn<QStringList>("environment");  // NAME=VALUE
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("refused");
    // arguments comes last so that rows without any can leave it out; the values are still
    // streamed in the order of the columns above.
    const auto row = [](const char* name, const QStringList& env, bool refused,
                        const QStringList& arguments = {}) {
        QTest::newRow(name) << env << arguments << refused;
    };
    row("nothing set", {}, true);
    row("X11", {"DISPLAY=:0"}, false);
    row("Wayland", {"WAYLAND_DISPLAY=wayland-0"}, false);
    row("both", {"DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0"}, false);
    row("a platform of Qt's own", {"QT_QPA_PLATFORM=offscreen"}, false);
    row("empty values count as unset", {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="}, true);
    row("other variables do not help", {"XDG_SESSION_TYPE=x11", "TERM=xterm"}, true);
    row("Qt's -platform option", {}, false, {"-platform", "offscreen"});
    row("Qt's --platform option", {}, false, {"--platform", "offscreen"});
    // Contains the value offscreen without the option in front of it, so looking for the value
    // alone would give the wrong answer.
    row("other arguments do not help", {}, true, {"-style", "fusion", "offscreen"});
}

void StartupTest::aScreenIsNeededOnlyWithoutDisplayOrPlatform() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QSKIP("Windows and macOS always have a screen to ask for");
#else
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(bool, refused);
    const auto problem = DisplayCheck::Problem(LookupOf(environment), Strings(arguments));
    QCOMPARE(problem.has_value(), refused);
    if (refused) {
        QCOMPARE(QString::fromStdString(*problem),
                 QStringLiteral("画面に接続できないため Vessaro を起動できません "
                                "(DISPLAY も WAYLAND_DISPLAY も設定されていません)"));
    }
#endif
}

void StartupTest::aPlatformFailureIsToldInJapanese_data() {
    QTest::addColumn<QStringList>("environment");  // NAME=VALUE
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("displayRefused");
    QTest::addColumn<QString>("reason");
    const auto row = [](const char* name, const QStringList& env, const QStringList& arguments,
                        bool refused, const QString& reason) {
        QTest::newRow(name) << env << arguments << refused << reason;
    };
    row("X server not reached", {"DISPLAY=:987"}, {}, true,
        QStringLiteral("DISPLAY「:987」の X サーバーに接続できません"));
    row("a plugin asked for", {"DISPLAY=:0", "QT_QPA_PLATFORM=nosuch"}, {}, false,
        QStringLiteral("Qt の表示プラグイン「nosuch」を使えません"));
    row("-platform wins over the environment", {"QT_QPA_PLATFORM=xcb"}, {"-platform", "vnc"}, false,
        QStringLiteral("Qt の表示プラグイン「vnc」を使えません"));
    row("nothing asked for", {"DISPLAY=:0"}, {"-platform"}, false,
        QStringLiteral("Qt の表示プラグインを使えません"));
    row("refused without a DISPLAY to name", {"DISPLAY="}, {}, true,
        QStringLiteral("Qt の表示プラグインを使えません"));
}

void StartupTest::aPlatformFailureIsToldInJapanese() {
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(bool, displayRefused);
    QFETCH(QString, reason);
    const std::string text =
        DisplayCheck::PlatformFailure(LookupOf(environment), Strings(arguments), displayRefused);
    QCOMPARE(QString::fromStdString(text), reason);
}

namespace {

QStringList recorded;

void Record(QtMsgType /*type*/, const QMessageLogContext& context, const QString& message) {
    recorded << QStringLiteral("%1: %2").arg(QLatin1String(context.category), message);
}

Q_LOGGING_CATEGORY(startCategory, "vessaro.start")

}  // namespace

void StartupTest::messagesOfASuccessfulStartArePassedOnAfterIt() {
    recorded.clear();
    const QtMessageHandler before = qInstallMessageHandler(&Record);
    {
        ScopedStartFailureReport report({});
        qCWarning(startCategory, "first");
        qCWarning(startCategory, "second");
        QVERIFY(recorded.isEmpty());
    }
    qInstallMessageHandler(before);
    QCOMPARE(recorded, QStringList({"vessaro.start: first", "vessaro.start: second"}));
}

void StartupTest::withoutAScreenTheProgramSaysSoAndEndsNormally_data() {
    QTest::addColumn<QStringList>("environment");  // NAME=VALUE, besides no screen at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("no DISPLAY") << QStringList()
                                << QStringLiteral(
                                       "DISPLAY も WAYLAND_DISPLAY も設定されていません");
    // No X server answers there: Qt's platform plugin gives up.
    QTest::newRow("a DISPLAY nobody serves")
        << QStringList({"DISPLAY=:987"})
        << QStringLiteral("DISPLAY「:987」の X サーバーに接続できません");
    QTest::newRow("a platform plugin Qt does not have")
        << QStringList({"QT_QPA_PLATFORM=nosuch"})
        << QStringLiteral("Qt の表示プラグイン「nosuch」を使えません");
}

void StartupTest::withoutAScreenTheProgramSaysSoAndEndsNormally() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QSKIP("Windows and macOS always have a screen to ask for");
#else
    // The standard error holds the one Japanese line: none of Qt's English, its advice to
    // reinstall or its qt.qpa warnings.
    QFETCH(QStringList, environment);
    QFETCH(QString, reason);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    for (const QString& item : environment)
        env.insert(item.section(QLatin1Char('='), 0, 0), item.section(QLatin1Char('='), 1));
    QProcess vessaro;
    vessaro.setProcessEnvironment(env);
    vessaro.start(QStringLiteral(VESSARO_EXECUTABLE), {});
    QVERIFY2(vessaro.waitForFinished(60000), qPrintable(vessaro.errorString()));
    const QString errors = QString::fromUtf8(vessaro.readAllStandardError());
    QCOMPARE(vessaro.exitStatus(), QProcess::NormalExit);
    QCOMPARE(vessaro.exitCode(), 0);
    QCOMPARE(errors,
             QStringLiteral("画面に接続できないため Vessaro を起動できません (%1)\n").arg(reason));
#endif
}
