#include "ScopedStartFailureReport.h"

#include <cstdio>
#include <cstdlib>

#include <QString>

#include "DisplayCheck.h"

namespace {

// The handler that was installed before; one report is in place at a time.
QtMessageHandler previous = nullptr;

}  // namespace

ScopedStartFailureReport::ScopedStartFailureReport() {
    previous = qInstallMessageHandler(&ScopedStartFailureReport::Handle);
}

ScopedStartFailureReport::~ScopedStartFailureReport() { qInstallMessageHandler(previous); }

void ScopedStartFailureReport::Handle(QtMsgType type, const QMessageLogContext& context,
                                      const QString& message) {
    if (type != QtFatalMsg) {
        if (previous != nullptr) {
            previous(type, context, message);
        } else {
            std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
        }
        return;
    }
    // Qt's first line says what failed; the rest lists its platform plugins.
    const QString reason = message.section(QLatin1Char('\n'), 0, 0).trimmed();
    const std::string text = DisplayCheck::CannotStart(reason.toStdString());
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    // Nothing of the half-built application is torn down: Qt would abort right here.
    std::_Exit(0);
}
