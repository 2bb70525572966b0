#pragma once
// Start-up: title, fonts and translations, the main window, the message loop.

#include <functional>

#include "UiServices.h"

class Application;
class TForm1;

class Startup {
  public:
    using FormFactory = std::function<TForm1*(const ui::UiServices& services)>;

    // Sets the application title "Vessaro", loads Qt's Japanese texts, maps the window font to
    // an installed Japanese font, creates the main window (stored in Form1), shows it and runs
    // the message loop until the window is closed; then destroys the window. A std::exception
    // escaping these steps is shown by services.showError with its message, anything else with
    // an empty message. Returns 0 on every path; Form1 is null afterwards.
    // createForm builds the window (the real TForm1 when empty).
    static int Run(Application& app, const ui::UiServices& services,
                   const FormFactory& createForm = {});

    // Makes the design font "ＭＳ Ｐゴシック" resolve to a proportional Japanese font installed
    // here (IPAPGothic, VL PGothic or Noto Sans CJK JP). Needs a QApplication.
    static void InstallFontSubstitutes();
};
