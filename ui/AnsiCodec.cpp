#include "AnsiCodec.h"

#include <stdexcept>

#include <QList>
#include <QStringDecoder>
#include <QStringEncoder>

#include "Cp932.h"

namespace ui {

namespace {

// ICU's "Shift_JIS" converter is the Microsoft table (cp932): 0x5C is a backslash and the NEC
// and IBM extensions round-trip.
constexpr const char* kCodePage = "Shift_JIS";

// Japanese input methods on Linux produce the JIS code points for these characters; cp932
// only has their Microsoft forms.
char32_t ToCp932Form(char32_t c) {
    switch (c) {
        case 0x301C:
            return 0xFF5E;  // WAVE DASH -> FULLWIDTH TILDE
        case 0x2016:
            return 0x2225;  // DOUBLE VERTICAL LINE -> PARALLEL TO
        case 0x2212:
            return 0xFF0D;  // MINUS SIGN -> FULLWIDTH HYPHEN-MINUS
        case 0x2014:
            return 0x2015;  // EM DASH -> HORIZONTAL BAR
        case 0x00A2:
            return 0xFFE0;  // CENT SIGN -> FULLWIDTH CENT SIGN
        case 0x00A3:
            return 0xFFE1;  // POUND SIGN -> FULLWIDTH POUND SIGN
        case 0x00AC:
            return 0xFFE2;  // NOT SIGN -> FULLWIDTH NOT SIGN
        default:
            return c;
    }
}

QString Describe(char32_t c) {
    const QString hex =
        QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, QLatin1Char('0'));
    return QStringLiteral("「%1」(U+%2)").arg(QString::fromUcs4(&c, 1), hex);
}

}  // namespace

QString AnsiCodec::Decode(const std::string& bytes) {
    // The converter silently holds back a lead byte cut off at the end; find it here.
    std::size_t complete = 0;
    while (complete < bytes.size()) {
        const std::size_t step =
            db::Cp932::isLeadByte(static_cast<unsigned char>(bytes[complete])) ? 2 : 1;
        if (complete + step > bytes.size()) break;
        complete += step;
    }
    QStringDecoder decoder(kCodePage, QStringConverter::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(complete)));
    if (decoder.hasError()) {
        // ICU marks undecodable bytes with U+001A; show them as the replacement character.
        text.replace(QChar(0x1A), QChar(QChar::ReplacementCharacter));
    }
    if (complete < bytes.size()) text += QChar(QChar::ReplacementCharacter);
    return text;
}

std::string AnsiCodec::EncodeCodePoint(char32_t codePoint) {
    const char32_t mapped = ToCp932Form(codePoint);
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder(QString::fromUcs4(&mapped, 1));
    if (encoder.hasError()) return {};
    return bytes.toStdString();
}

std::string AnsiCodec::Encode(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()) * 2);
    for (const char32_t c : text.toUcs4()) {
        const std::string one = EncodeCodePoint(c);
        if (one.empty()) {
            throw std::runtime_error(
                (QStringLiteral("文字%1は Shift-JIS (cp932) で表せません").arg(Describe(c)))
                    .toStdString());
        }
        bytes += one;
    }
    return bytes;
}

}  // namespace ui
