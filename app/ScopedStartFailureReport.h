#pragma once
// While the application object is built: Qt reports a screen it cannot reach (a DISPLAY that
// names no running X server, say) as a fatal error and aborts, after warnings of its own in
// English. This reports it to the operator instead, in Japanese only, and ends the program as
// a normal exit.

#include <string>
#include <vector>

#include <QtGlobal>

class ScopedStartFailureReport {
  public:
    // From now on Qt's messages are held back. A fatal one writes only DisplayCheck's message
    // to the standard error, with DisplayCheck::PlatformFailure's reason for the process's
    // environment and arguments (the command line without the program's name), drops what
    // was held and ends the program with status 0.
    explicit ScopedStartFailureReport(std::vector<std::string> arguments);
    // Puts the previous message handler back and passes it what was held, in order.
    ~ScopedStartFailureReport();
    ScopedStartFailureReport(const ScopedStartFailureReport&) = delete;
    ScopedStartFailureReport& operator=(const ScopedStartFailureReport&) = delete;

  private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
};
