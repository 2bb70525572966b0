#pragma once

#include <memory>

#include <QObject>
#include <QTemporaryDir>

#include "FakeUiServices.h"

class TForm1;

// The book ID list window, driven through its widgets and commands.
class Form1Test : public QObject {
    Q_OBJECT
  public:
    Form1Test();
    ~Form1Test() override;

  private slots:
    void init();
    void cleanup();

    void buildsTheDesignedWindow();
    void layoutFitsAtTwoDpis();
    void enterAppendsTheTextAndKeepsItSelected();
    void enterInAnEmptyFieldAddsNothing();
    void enterRefusesCharactersWithoutCp932Form();
    void openAndSaveRoundTripTheBytes();
    void emptyListSavesAnEmptyFileAndOpensBack();
    void cancelledDialogsChangeNothing();
    void deleteTakesTheSelectedEntryOnly();
    void deleteAllEmptiesTheList();
    void failedOpenReportsAndKeepsTheList();
    void failedCreateReportsAndKeepsTheList();
    void failedWriteLeavesTheOldFileAsItWas();
    void listContextMenuOpensThePopup();

  private:
    QString Path(const QString& name) const;
    void Add(const QString& text);
    void Select(int row);

    std::unique_ptr<QTemporaryDir> dir_;
    FakeUiServices fake_;
    std::unique_ptr<TForm1> form_;
};
