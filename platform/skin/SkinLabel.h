// The skin label: plain text drawn straight on the skin, with its own font colour.
#pragma once

#include <QColor>
#include <QLabel>

namespace qorm {

class TSkinLabel : public QLabel {
    Q_OBJECT
public:
    explicit TSkinLabel(QWidget* parent = nullptr);
    TSkinLabel(const QString& text, QWidget* parent = nullptr);

    // Setting the colour it already has costs nothing (the poll sets colours every tick).
    void SetFontColor(const QColor& color);
    QColor FontColor() const { return color_; }

private:
    QColor color_;
};

} // namespace qorm
