#include "ScreenCentredMessageBox.h"

#include <QScreen>

namespace ui {

void ScreenCentredMessageBox::showEvent(QShowEvent* event) {
    // QMessageBox sizes itself in its own showEvent; centre only after that.
    QMessageBox::showEvent(event);
    QRect frame = frameGeometry();
    frame.moveCenter(screen()->availableGeometry().center());
    move(frame.topLeft());
}

}  // namespace ui
