// Where 8-bit text meets Qt: Latin-1 both ways, and 0x00BBGGRR colours as QColor.
#pragma once

#include "platform/core/Color.h"

#include <QByteArray>
#include <QColor>
#include <QString>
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
