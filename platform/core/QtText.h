// Where 8-bit text meets Qt: Latin-1 both ways (UTF-8 for file names), and 0x00BBGGRR colours
// as QColor.
#pragma once

#include "platform/core/Color.h"
#include "platform/core/Text.h"

#include <QByteArray>
#include <QColor>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace qorm {

inline QString ToQString(std::string_view text)
{
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

// Characters outside Latin-1 become "?" (they have no 8-bit form).
inline std::string FromQString(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// File names are UTF-8 where they leave the program (the FTP wire, the local file system),
// and so are the texts that carry them. Bytes that are not UTF-8, such as an older server's
// 8-bit names, are taken as Latin-1, one character each: nothing is lost or hidden.
inline QString ToQStringUtf8(std::string_view bytes)
{
    return IsUtf8(bytes) ? QString::fromUtf8(bytes.data(), qsizetype(bytes.size()))
                         : ToQString(bytes);
}

// The UTF-8 form of a typed text; nothing when it has none (an unpaired surrogate): such a
// name is refused, never altered.
inline std::optional<std::string> FromQStringUtf8(const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    if (QString::fromUtf8(bytes) != text)
        return std::nullopt;
    return std::string(bytes.constData(), size_t(bytes.size()));
}

inline QColor ToQColor(TColor c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}

inline TColor FromQColor(const QColor& c)
{
    const QColor rgb = c.toRgb();
    return RGB(uint8_t(rgb.red()), uint8_t(rgb.green()), uint8_t(rgb.blue()));
}

} // namespace qorm
