#include "AnsiCodec.h"

#include <QList>

#include "AnsiText.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <QStringDecoder>
#include <QStringEncoder>
#endif

namespace ui {

namespace {

// The bytes of the complete characters at the start of bytes: a lead byte cut off at the end
// is left out.
std::size_t CompleteLength(const std::string& bytes) {
    std::size_t complete = 0;
    while (complete < bytes.size()) {
        const std::size_t step =
            window::AnsiText::CharacterLength(static_cast<unsigned char>(bytes[complete]));
        if (complete + step > bytes.size()) break;
        complete += step;
    }
    return complete;
}

#ifdef _WIN32

// Windows' own code page 932, asked one character at a time: Qt on Windows may be built
// without ICU, whose converter the other systems use. Nothing is ever replaced by a default
// character ('?') or a best-fit look-alike.

std::string EncodeCp932(char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    wchar_t units[2];
    int count = 1;
    if (c >= 0x10000) {
        units[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
        units[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        count = 2;
    } else {
        units[0] = static_cast<wchar_t>(c);
    }
    char bytes[4];
    BOOL usedDefault = FALSE;
    const int size = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, units, count, bytes,
                                         sizeof bytes, nullptr, &usedDefault);
    if (size <= 0 || usedDefault) return {};
    return std::string(bytes, static_cast<std::size_t>(size));
}

// One character's bytes (one or two); U+FFFD when they are no cp932 character. The single
// bytes 0x80, 0xA0 and 0xFD to 0xFF are none, though Windows gives them private code points.
QString DecodeCp932Character(const char* bytes, int count) {
    const auto first = static_cast<unsigned char>(bytes[0]);
    const bool undefinedSingle = count == 1 && (first == 0x80 || first == 0xA0 || first >= 0xFD);
    wchar_t units[2];
    const int size = undefinedSingle
                         ? 0
                         : MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, count, units, 2);
    if (size <= 0) return QString(QChar(QChar::ReplacementCharacter));
    return QString::fromWCharArray(units, size);
}

QString DecodeCp932(const std::string& bytes, std::size_t complete) {
    QString text;
    for (std::size_t at = 0; at < complete;) {
        const int count = static_cast<int>(
            window::AnsiText::CharacterLength(static_cast<unsigned char>(bytes[at])));
        text += DecodeCp932Character(bytes.data() + at, count);
        at += static_cast<std::size_t>(count);
    }
    return text;
}

#else

// ICU's "Shift_JIS" converter is the Microsoft table (cp932): 0x5C is a backslash and the NEC
// and IBM extensions round-trip.
constexpr const char* kCodePage = "Shift_JIS";

std::string EncodeCp932(char32_t c) {
    QStringEncoder encoder(kCodePage, QStringConverter::Flag::Stateless);
    const QByteArray bytes = encoder(QString::fromUcs4(&c, 1));
    if (encoder.hasError()) return {};
    return bytes.toStdString();
}

QString DecodeCp932(const std::string& bytes, std::size_t complete) {
    QStringDecoder decoder(kCodePage, QStringConverter::Flag::Stateless);
    QString text = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(complete)));
    if (decoder.hasError()) {
        // ICU marks undecodable bytes with U+001A; show them as the replacement character.
        text.replace(QChar(0x1A), QChar(QChar::ReplacementCharacter));
    }
    return text;
}

#endif

}  // namespace

QString AnsiCodec::Decode(const std::string& bytes) {
    // A converter silently holds back a lead byte cut off at the end; it is marked here.
    const std::size_t complete = CompleteLength(bytes);
    QString text = DecodeCp932(bytes, complete);
    if (complete < bytes.size()) text += QChar(QChar::ReplacementCharacter);
    return text;
}

std::string AnsiCodec::EncodeCodePoint(char32_t codePoint) {
    return EncodeCp932(window::AnsiText::ToCp932Form(codePoint));
}

std::string AnsiCodec::Encode(const QString& text) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(text.size()) * 2);
    for (const char32_t c : text.toUcs4()) {
        const std::string one = EncodeCodePoint(c);
        if (one.empty()) throw window::AnsiText::Unrepresentable(c);
        bytes += one;
    }
    return bytes;
}

}  // namespace ui
