#pragma once

#include <memory>

#include <QObject>
#include <QTemporaryDir>

#include "FakeUiServices.h"

class TForm1;

// The Qt skin of the book ID list window: its widgets as designed and laid out, and each
// widget wired to the window logic (whose behaviour tests/window covers), driven through the
// widgets by their object names.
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
    void typingAndEnterReachTheLogic();
    void popupCommandsReachTheHandlers();
    void buttonRunsTheDeaccessionOnTheList();
    void listContextMenuOpensThePopup();
    void rightClickSelectsTheRowUnderThePointer_data();
    void rightClickSelectsTheRowUnderThePointer();

  private:
    QString Path(const QString& name) const;
    // The texts the list view shows, row by row.
    QStringList Shown() const;

    std::unique_ptr<QTemporaryDir> dir_;
    FakeUiServices fake_;
    std::unique_ptr<TForm1> form_;
};
