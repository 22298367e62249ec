/*
 * Implements the terminal-selecting up-down and the label that fits its text. TUpDown remembers in
 * pressed_ which half the left button went down on and, on a release inside the widget, steps the
 * position by one through SetPosition, so a click obeys the same rules as a change by code.
 * TFitLabel derives the drawn text in ShownText; paintEvent draws it, and the tool-tip event shows
 * the whole text through Hint whenever the two differ.
 */
#include "remote/panel/Controls.h"

#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>
#include <QToolTip>

namespace qorm {

TUpDown::TUpDown(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void TUpDown::SetAssociate(QLineEdit* edit)
{
    // The edit shows the position at once; a null edit detaches it.
    associate_ = edit;
    if (associate_)
        associate_->setText(QString::number(position_));
}

void TUpDown::SetPosition(int v)
{
    if (v == position_)
        return;
    // When ChangingEx is set it alone decides and Min and Max are not checked; otherwise a value
    // outside Min..Max is dropped silently.
    if (ChangingEx) {
        if (!ChangingEx(v))
            return;
    } else if (v < min_ || v > max_) {
        return;
    }
    position_ = v;
    if (associate_)
        associate_->setText(QString::number(position_));
    update();
}

void TUpDown::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Artwork colours, given as red, green, blue.
    const QColor face(0x4a, 0x4f, 0x57), pressed(0x1a, 0x1c, 0x20), frame(0x0a, 0x0b, 0x0d);
    const QColor arrow(0xd8, 0xdc, 0xe2), arrowDisabled(0x70, 0x70, 0x70);
    const int h = height() / 2;
    for (int half = 0; half < 2; ++half) {
        const QRect r(0, half * h, width(), h);
        const bool down = (half == 0 && pressed_ == 1) || (half == 1 && pressed_ == -1);
        p.fillRect(r, down ? pressed : face);
        // Only the outline: the brush may still hold the other half's arrow colour.
        p.setPen(frame);
        p.setBrush(Qt::NoBrush);
        p.drawRect(r.adjusted(0, 0, -1, -1));
        const qreal cx = r.center().x() + 0.5, cy = r.center().y() + 0.5, s = 3;
        QPolygonF tri;
        if (half == 0)
            tri << QPointF(cx - s, cy + 1.5) << QPointF(cx + s, cy + 1.5) << QPointF(cx, cy - 2);
        else
            tri << QPointF(cx - s, cy - 1.5) << QPointF(cx + s, cy - 1.5) << QPointF(cx, cy + 2);
        p.setPen(Qt::NoPen);
        p.setBrush(isEnabled() ? arrow : arrowDisabled);
        p.drawPolygon(tri);
    }
}

void TUpDown::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The upper half steps up: in a 20-pixel-high widget, y below 10 gives +1 and anything else
    // -1.
    pressed_ = event->position().y() < height() / 2 ? 1 : -1;
    update();
}

void TUpDown::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || pressed_ == 0)
        return;
    const int delta = pressed_;
    // The pressed look is cleared before the containment test, so a release outside still springs
    // the arrow back but steps nothing.
    pressed_ = 0;
    update();
    if (!rect().contains(event->position().toPoint()))
        return;
    SetPosition(position_ + delta);
    // Emitted even when SetPosition refused or ignored the step.
    emit clicked();
}

void TUpDown::mouseMoveEvent(QMouseEvent*)
{
    emit mouseMoved();
}

TFitLabel::TFitLabel(const QString& text, QWidget* parent) : TSkinLabel(text, parent) {}

QString TFitLabel::ShownText() const
{
    const QString whole = text();
    if (!ownPlace_ || wordWrap())
        return whole;
    const QFontMetrics fm = fontMetrics();
    const int room = contentsRect().width();
    if (fm.horizontalAdvance(whole) <= room)
        return whole;
    const qsizetype cut = keptTail_.isEmpty() ? -1 : whole.lastIndexOf(keptTail_);
    // No separator set or none found: the whole text is elided at the right.
    if (cut < 0)
        return fm.elidedText(whole, Qt::ElideRight, room);
    const QString tail = whole.mid(cut);
    return fm.elidedText(whole.left(cut), Qt::ElideRight, std::max(0, room - fm.horizontalAdvance(tail))) + tail;
}

QString TFitLabel::Hint() const
{
    if (!Elided())
        return toolTip();
    // Elided: the whole text, after the own hint and a line break when there is one.
    return toolTip().isEmpty() ? text() : toolTip() + QLatin1Char('\n') + text();
}

bool TFitLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip && Elided()) {
        // Texts come from terminals: shown as typed, never as markup.
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), Qt::convertFromPlainText(Hint()), this);
        return true;
    }
    return TSkinLabel::event(event);
}

void TFitLabel::paintEvent(QPaintEvent* event)
{
    if (!ownPlace_ || wordWrap()) {
        TSkinLabel::paintEvent(event);
        return;
    }
    QPainter p(this);
    style()->drawItemText(&p, contentsRect(), int(alignment()), palette(), isEnabled(), ShownText(),
                          foregroundRole());
}

} // namespace qorm
