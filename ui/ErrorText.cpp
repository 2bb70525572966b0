#include "ErrorText.h"

#include <QList>

#include "AnsiCodec.h"

namespace ui {

QString ErrorText::ForErrorBox(const QString& message) {
    if (message.isEmpty()) return message;
    // The last character as a whole: a surrogate pair is one character.
    qsizetype last = message.size() - 1;
    if (last > 0 && message.at(last).isLowSurrogate() && message.at(last - 1).isHighSurrogate()) {
        --last;
    }
    const QList<uint> codePoints = message.mid(last).toUcs4();
    const std::string bytes = AnsiCodec::EncodeCodePoint(static_cast<char32_t>(codePoints.front()));
    const bool endsAsIs = bytes.size() == 1 && static_cast<unsigned char>(bytes[0]) <= 0x2E;
    return endsAsIs ? message : message + QLatin1Char('.');
}

}  // namespace ui
