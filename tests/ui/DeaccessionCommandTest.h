#pragma once

#include <memory>

#include <QObject>

#include "FakeUiServices.h"

class TForm1;
namespace batchtest {
class Register;
}

// The deaccession button end to end: the window, the batch module and a register
// folder, checked with an independent reader.
class DeaccessionCommandTest : public QObject {
    Q_OBJECT
  public:
    DeaccessionCommandTest();
    ~DeaccessionCommandTest() override;

  private slots:
    void init();
    void cleanup();

    void clickMovesTheListedBooksAndReportsTheCount();
    void errorInTheDeleteStepShowsTheErrorBoxOnly();

  private:
    void Type(const QString& id);
    void Click();

    std::unique_ptr<batchtest::Register> register_;
    FakeUiServices fake_;
    std::unique_ptr<TForm1> form_;
    bool moduleAliveAtMessage_ = false;
};
