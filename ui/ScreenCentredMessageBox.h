#pragma once
// A message box that places itself at the centre of its screen when shown.

#include <QMessageBox>

namespace ui {

class ScreenCentredMessageBox : public QMessageBox {
    Q_OBJECT
  public:
    using QMessageBox::QMessageBox;

  protected:
    void showEvent(QShowEvent* event) override;
};

}  // namespace ui
