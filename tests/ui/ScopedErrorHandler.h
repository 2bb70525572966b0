#pragma once
// Gives the application object another handler for errors caught in its event dispatch
// for the life of the object, and puts the previous handler back afterwards, also when a
// failed check ends the test early (so no handler outlives what it refers to).

#include "Application.h"

class ScopedErrorHandler {
  public:
    ScopedErrorHandler(Application& app, Application::ErrorHandler handler);
    ~ScopedErrorHandler();
    ScopedErrorHandler(const ScopedErrorHandler&) = delete;
    ScopedErrorHandler& operator=(const ScopedErrorHandler&) = delete;

  private:
    Application& app_;
    Application::ErrorHandler previous_;
};
