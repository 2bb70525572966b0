// Runs the window tests under the real application object, so that an exception thrown from a
// slot is reported instead of aborting the binary. An argument names one suite to run, or is
// Form1Layout: print the layout of a new main window (for Form1Test, at another dpi).

#include <QStandardPaths>
#include <QTest>

#include "AnsiCodecTest.h"
#include "Application.h"
#include "DesktopUiServicesTest.h"
#include "Form1Layout.h"
#include "Form1Test.h"
#include "ListFileDialogTest.h"
#include "StartupTest.h"

int main(int argc, char** argv) {
    Application app(argc, argv);
    // The file dialogs keep their state in Qt's settings: keep the user's own out of reach.
    QStandardPaths::setTestModeEnabled(true);
    // Any error reaching the dispatch fails the run.
    int dispatchErrors = 0;
    app.setErrorHandler([&](const QString& m) {
        ++dispatchErrors;
        qWarning("error reached the event dispatch: %s", qPrintable(m));
    });

    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (only == QLatin1String("Form1Layout")) return Form1Layout::PrintOfANewWindow();
    char* testArgv[] = {argv[0], nullptr};
    int failed = 0;
    const auto run = [&](const char* name, QObject&& suite) {
        if (only.isEmpty() || only == QLatin1String(name))
            failed += QTest::qExec(&suite, 1, testArgv);
    };
    run("AnsiCodecTest", AnsiCodecTest());
    run("DesktopUiServicesTest", DesktopUiServicesTest());
    run("Form1Test", Form1Test());
    run("ListFileDialogTest", ListFileDialogTest());
    run("StartupTest", StartupTest());
    return failed + dispatchErrors;
}
