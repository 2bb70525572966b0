#pragma once

#include <QObject>

// Start-up, its two error handlers and the dispatch's safety net.
class StartupTest : public QObject {
    Q_OBJECT
  private slots:
    void runsTheWindowUntilItIsClosed();
    void failureWhileBuildingTheWindowShowsTheErrorAndReturnsZero();
    void nonStandardFailureShowsAnEmptyErrorAndReturnsZero();
    void exceptionFromAnEventHandlerIsShownAndTheLoopGoesOn();
};
