#pragma once
// Services for the window that record what would have been shown and never block.

#include <optional>

#include <QString>
#include <QStringList>

#include "UiServices.h"

class FakeUiServices {
  public:
    // Services writing into this object; it must outlive them.
    ui::UiServices Services();

    QStringList errors;
    QStringList messages;
    int beeps = 0;
    // What the open and save dialogs return (nothing = cancelled), and how often they ran.
    std::optional<QString> openPath;
    std::optional<QString> savePath;
    int openDialogRuns = 0;
    int saveDialogRuns = 0;
};
