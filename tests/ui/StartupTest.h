#pragma once

#include <QObject>

// Start-up, its two error handlers, the dispatch's safety net, and a start without a screen.
class StartupTest : public QObject {
    Q_OBJECT
  private slots:
    void runsTheWindowUntilItIsClosed();
    void failureWhileBuildingTheWindowShowsTheErrorAndReturnsZero();
    void nonStandardFailureShowsAnEmptyErrorAndReturnsZero();
    void exceptionFromAnEventHandlerIsShownAndTheLoopGoesOn();
    void aScreenIsNeededOnlyWithoutDisplayOrPlatform_data();
    void aScreenIsNeededOnlyWithoutDisplayOrPlatform();
    void aPlatformFailureIsToldInJapanese_data();
    void aPlatformFailureIsToldInJapanese();
    void messagesOfASuccessfulStartArePassedOnAfterIt();
    void withoutAScreenTheProgramSaysSoAndEndsNormally_data();
    void withoutAScreenTheProgramSaysSoAndEndsNormally();
};
