#pragma once
// While the application object is built: Qt reports a screen it cannot reach (a DISPLAY that
// names no running X server, say) as a fatal error and aborts. This reports it to the
// operator instead, in Japanese, and ends the program as a normal exit.

#include <QtGlobal>

class ScopedStartFailureReport {
  public:
    // From now on a fatal Qt message is written to the standard error as
    // DisplayCheck::CannotStart's message with Qt's first line as the reason, and the program ends
    // with status 0. Other messages go where they went before.
    ScopedStartFailureReport();
    // Puts the previous message handler back.
    ~ScopedStartFailureReport();
    ScopedStartFailureReport(const ScopedStartFailureReport&) = delete;
    ScopedStartFailureReport& operator=(const ScopedStartFailureReport&) = delete;

  private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& message);
};
