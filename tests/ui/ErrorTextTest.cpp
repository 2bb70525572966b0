/*
 * Runs ErrorText::ForErrorBox over a table of messages and the texts expected back. The rows fix
 * the boundary at the last character: 0x2E and below adds nothing, anything above it gets a
 * period, and an empty message stays empty.
 */
#include "ErrorTextTest.h"

#include <QTest>

#include "ErrorText.h"

void ErrorTextTest::appendsPeriodByLastCharacter_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    const auto row = [](const char* name, const QString& m, const QString& s) {
        QTest::newRow(name) << m << s;
    };
    row("empty", QString(), QString());
    row("Japanese", QStringLiteral("原簿が閉じています"), QStringLiteral("原簿が閉じています."));
    row("letter", QStringLiteral("Disk full"), QStringLiteral("Disk full."));
    row("digit", QStringLiteral("error 5"), QStringLiteral("error 5."));
    row("period", QStringLiteral("Done."), QStringLiteral("Done."));
    row("blank", QStringLiteral("abc "), QStringLiteral("abc "));
    // The closing parenthesis is 0x29, below the period's 0x2E, so nothing is added.
    row("closing parenthesis", QStringLiteral("(x)"), QStringLiteral("(x)"));
    row("comma", QStringLiteral("a,"), QStringLiteral("a,"));
    row("hyphen", QStringLiteral("a-"), QStringLiteral("a-"));
    row("tab", QStringLiteral("a\t"), QStringLiteral("a\t"));
    row("slash 0x2F", QStringLiteral("a/"), QStringLiteral("a/."));
    row("half-width kana is single-byte above 0x2E", QStringLiteral("ｱ"), QStringLiteral("ｱ."));
    // It looks like a period but is a different character, so an ASCII period still follows it.
    row("full-width period is double-byte", QStringLiteral("終わり．"),
        QStringLiteral("終わり．."));
    row("Japanese full stop", QStringLiteral("です。"), QStringLiteral("です。."));
    // A last character that cp932 cannot hold still gets the period.
    row("no cp932 form", QStringLiteral("x😀"), QStringLiteral("x😀."));
}

void ErrorTextTest::appendsPeriodByLastCharacter() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(ui::ErrorText::ForErrorBox(message), shown);
}
