#include "Application.h"

#include "DesktopUiServices.h"

Application::Application(int& argc, char** argv)
    : QApplication(argc, argv), errorHandler_(&ui::DesktopUiServices::ShowErrorBox) {}

void Application::setErrorHandler(ErrorHandler handler) { errorHandler_ = std::move(handler); }

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        errorHandler_(QString::fromUtf8(e.what()));
    } catch (...) {
        errorHandler_(QString());
    }
    return false;
}
