#pragma once

#include <QObject>

// Conversion between the list's cp932 bytes and QString, byte by byte.
class AnsiCodecTest : public QObject {
    Q_OBJECT
  private slots:
    void encodesToCp932_data();
    void encodesToCp932();
    void refusesCharactersWithoutCp932Form_data();
    void refusesCharactersWithoutCp932Form();
    void decodesForDisplay_data();
    void decodesForDisplay();
};
