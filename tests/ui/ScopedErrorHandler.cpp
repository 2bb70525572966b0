/*
 * Saves the current handler in the initialiser list, before replacing it, so nested objects must
 * end in reverse order.
 */
#include "ScopedErrorHandler.h"

ScopedErrorHandler::ScopedErrorHandler(Application& app, Application::ErrorHandler handler)
    : app_(app), previous_(app.errorHandler()) {
    app_.setErrorHandler(std::move(handler));
}

ScopedErrorHandler::~ScopedErrorHandler() { app_.setErrorHandler(std::move(previous_)); }
