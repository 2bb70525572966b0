#include "ScopedStartFailureReport.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>

#include <QString>

#include "DisplayCheck.h"

namespace {

// A message held back, with copies of its context's texts.
struct HeldMessage {
    QtMsgType type;
    std::string file;
    int line;
    std::string function;
    std::string category;
    QString text;
};

// Qt's X11 plugin reports the display it could not reach under this category.
constexpr char kXcbCategory[] = "qt.qpa.xcb";

// One report is in place at a time; Qt may log from any thread.
std::mutex mutex;
QtMessageHandler previous = nullptr;
std::vector<std::string> startArguments;
std::vector<HeldMessage> held;
bool displayRefused = false;

void PassOn(const HeldMessage& m) {
    const QMessageLogContext context(m.file.empty() ? nullptr : m.file.c_str(), m.line,
                                     m.function.empty() ? nullptr : m.function.c_str(),
                                     m.category.c_str());
    if (previous != nullptr) {
        previous(m.type, context, m.text);
    } else {
        std::fprintf(stderr, "%s\n", m.text.toLocal8Bit().constData());
    }
}

}  // namespace

ScopedStartFailureReport::ScopedStartFailureReport(std::vector<std::string> arguments) {
    const std::lock_guard lock(mutex);
    startArguments = std::move(arguments);
    held.clear();
    displayRefused = false;
    previous = qInstallMessageHandler(&ScopedStartFailureReport::Handle);
}

ScopedStartFailureReport::~ScopedStartFailureReport() {
    std::vector<HeldMessage> messages;
    {
        const std::lock_guard lock(mutex);
        qInstallMessageHandler(previous);
        messages.swap(held);
    }
    for (const HeldMessage& m : messages) PassOn(m);
}

void ScopedStartFailureReport::Handle(QtMsgType type, const QMessageLogContext& context,
                                      const QString& message) {
    const std::lock_guard lock(mutex);
    const std::string category = context.category != nullptr ? context.category : "";
    if (type != QtFatalMsg) {
        if (category == kXcbCategory) displayRefused = true;
        held.push_back({type, context.file != nullptr ? context.file : "", context.line,
                        context.function != nullptr ? context.function : "", category, message});
        return;
    }
    // Qt's own words (and its advice to reinstall) would only puzzle the operator.
    const std::string text = DisplayCheck::CannotStart(DisplayCheck::PlatformFailure(
        &DisplayCheck::ProcessEnvironment, startArguments, displayRefused));
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // Nothing of the half-built application is torn down: Qt would abort right here.
    std::_Exit(0);
}
