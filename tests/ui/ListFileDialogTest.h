#pragma once

#include <QObject>

// The open and save dialogs for list files, on a real folder.
class ListFileDialogTest : public QObject {
    Q_OBJECT
  private slots:
    void showsTheFiltersAsWrittenAndListsTextFiles();
    void saveAddsTheDefaultSuffixAndAsksBeforeReplacing();
    void acceptingHidesTheNameCompletion_data();
    void acceptingHidesTheNameCompletion();
    void firstClickOnTheButtonAcceptsWhileTheCompletionShows_data();
    void firstClickOnTheButtonAcceptsWhileTheCompletionShows();
    void cancelKeepsTheFilterAndNameLastConfirmed();
    void aFolderRemovedAndMadeAgainIsShownAgain();
};
