#pragma once

#include <QObject>

// The real error box and message dialog, opened and closed headless.
class DesktopUiServicesTest : public QObject {
    Q_OBJECT
  private slots:
    void errorBoxIsCaptionedWithStopIconAndOk();
    void messageDialogHasOneOkButtonAndSitsAtTheScreenCentre();
};
