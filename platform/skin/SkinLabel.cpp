#include "platform/skin/SkinLabel.h"

namespace qorm {

TSkinLabel::TSkinLabel(QWidget* parent) : TSkinLabel(QString(), parent) {}

TSkinLabel::TSkinLabel(const QString& text, QWidget* parent) : QLabel(parent)
{
    // Texts come from terminals and the store: never interpret them as rich text.
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    color_ = palette().color(QPalette::WindowText);
    setText(text);
}

void TSkinLabel::SetFontColor(const QColor& color)
{
    if (color == color_)
        return;
    color_ = color;
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, color);
    setPalette(pal);
}

} // namespace qorm
