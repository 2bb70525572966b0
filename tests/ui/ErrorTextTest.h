#pragma once

#include <QObject>

// The "." that the error box appends to a message.
class ErrorTextTest : public QObject {
    Q_OBJECT
  private slots:
    void appendsPeriodByLastCharacter_data();
    void appendsPeriodByLastCharacter();
};
