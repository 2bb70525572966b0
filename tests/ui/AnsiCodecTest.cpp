/*
 * Checks the conversion between QString and CP932 bytes in both directions. Each function ending
 * in _data fills a table, and Qt Test runs the function of the same name once per row. Encoding is
 * strict and throws an error naming the character it cannot write, while decoding puts U+FFFD in
 * place of bytes it cannot read. The two are not exact mirrors, since several characters share one
 * byte form.
 */
#include "AnsiCodecTest.h"

#include <stdexcept>

#include <QTest>

#include "AnsiCodec.h"

using ui::AnsiCodec;

namespace {
// The size is passed explicitly, so a zero byte would not cut the result short.
QByteArray Bytes(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }
}  // namespace

void AnsiCodecTest::encodesToCp932_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QStringLiteral("AB-12 ,x") << QByteArray("AB-12 ,x");
    QTest::newRow("backslash stays 5C") << QStringLiteral("\\") << QByteArray("\x5C");
    QTest::newRow("kanji") << QStringLiteral("図書") << QByteArray("\x90\x7D\x8F\x91");
    // The second byte equals an ASCII backslash, so the encoded bytes cannot be searched for 5C
    // without tracking lead bytes.
    QTest::newRow("trail byte 5C") << QStringLiteral("ソ") << QByteArray("\x83\x5C");
    QTest::newRow("half-width kana") << QStringLiteral("ｱ") << QByteArray("\xB1");
    QTest::newRow("NEC row 13") << QStringLiteral("①㈱") << QByteArray("\x87\x40\x87\x8A");
    QTest::newRow("IBM extension") << QStringLiteral("髙") << QByteArray("\xFB\xFC");
    // This and WAVE DASH below both give 81 60, which decodes to U+FF5E, so a WAVE DASH does not
    // survive a round trip.
    QTest::newRow("FULLWIDTH TILDE") << QStringLiteral("\uFF5E") << QByteArray("\x81\x60");
    // The JIS forms that input methods on Linux produce.
    QTest::newRow("WAVE DASH") << QStringLiteral("\u301C") << QByteArray("\x81\x60");
    QTest::newRow("DOUBLE VERTICAL LINE") << QStringLiteral("\u2016") << QByteArray("\x81\x61");
    QTest::newRow("MINUS SIGN") << QStringLiteral("\u2212") << QByteArray("\x81\x7C");
    QTest::newRow("EM DASH") << QStringLiteral("\u2014") << QByteArray("\x81\x5C");
    QTest::newRow("CENT SIGN") << QStringLiteral("\u00A2") << QByteArray("\x81\x91");
    QTest::newRow("POUND SIGN") << QStringLiteral("\u00A3") << QByteArray("\x81\x92");
    QTest::newRow("NOT SIGN") << QStringLiteral("\u00AC") << QByteArray("\x81\xCA");
    QTest::newRow("empty") << QString() << QByteArray();
}

void AnsiCodecTest::encodesToCp932() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Bytes(AnsiCodec::Encode(text)), bytes);
}

void AnsiCodecTest::refusesCharactersWithoutCp932Form_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("named");
    QTest::newRow("emoji") << QStringLiteral("AB😀12") << QStringLiteral("「😀」(U+1F600)");
    QTest::newRow("hangul") << QStringLiteral("한") << QStringLiteral("「한」(U+D55C)");
    // The yen sign is refused rather than turned into byte 5C, which would come back as a
    // backslash.
    QTest::newRow("yen sign") << QStringLiteral("12¥") << QStringLiteral("「¥」(U+00A5)");
    // This character is a surrogate pair in UTF-16 (D842 DFB7), so the error must join both halves
    // to name U+20BB7.
    QTest::newRow("plane 2 kanji") << QStringLiteral("𠮷野") << QStringLiteral("(U+20BB7)");
    QTest::newRow("replacement character")
        << QStringLiteral("\uFFFD") << QStringLiteral("(U+FFFD)");
}

void AnsiCodecTest::refusesCharactersWithoutCp932Form() {
    QFETCH(QString, text);
    QFETCH(QString, named);
    try {
        AnsiCodec::Encode(text);
        // Reached only if Encode accepted the text; without it, a row that raised no error would
        // pass.
        QFAIL("no error");
    } catch (const std::runtime_error& e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(message.contains(named), qPrintable(message));
    }
}

void AnsiCodecTest::decodesForDisplay_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("kanji") << QByteArray("\x90\x7D\x8F\x91") << QStringLiteral("図書");
    QTest::newRow("8160 is FULLWIDTH TILDE") << QByteArray("\x81\x60") << QStringLiteral("\uFF5E");
    QTest::newRow("5C is a backslash") << QByteArray("a\\b") << QStringLiteral("a\\b");
    QTest::newRow("half-width kana") << QByteArray("\xB1") << QStringLiteral("ｱ");
    // Only the bad byte is replaced and the B after it survives. The literal is split because
    // "\x80B" would be read as one longer hex escape.
    QTest::newRow("invalid byte") << QByteArray(
                                         "A\x80"
                                         "B")
                                  << QStringLiteral("A\uFFFDB");
    // A lead byte with no trail byte must show as one U+FFFD, not vanish from the end of the text.
    QTest::newRow("lead byte cut off") << QByteArray("AB\x90") << QStringLiteral("AB\uFFFD");
}

void AnsiCodecTest::decodesForDisplay() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(AnsiCodec::Decode(bytes.toStdString()), text);
}
