#pragma once
// The application object. Its event dispatch is the last safety net for errors: an exception
// that escapes an event handler is shown in the error box and the message loop goes on.

#include <functional>

#include <QApplication>

class Application : public QApplication {
    Q_OBJECT
  public:
    using ErrorHandler = std::function<void(const QString& message)>;

    // The Qt application object; errors go to the real error box until setErrorHandler.
    Application(int& argc, char** argv);

    // Replaces what shows an error caught in the dispatch (tests record instead of showing).
    void setErrorHandler(ErrorHandler handler);
    const ErrorHandler& errorHandler() const { return errorHandler_; }

    // Dispatches as QApplication does; a std::exception is reported with its message, anything
    // else with an empty message. Returns false for an event whose handler threw.
    bool notify(QObject* receiver, QEvent* event) override;

  private:
    ErrorHandler errorHandler_;
};
