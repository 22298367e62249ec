// Two small controls of the main window: the up-down that selects the terminal, and the round
// shape used for the I/O LEDs and their highlights.
#pragma once

#include <QColor>
#include <QWidget>

#include <functional>

class QLineEdit;

namespace qorm {

// An up-down with a position between Min and Max. Every change of the position, by an arrow
// or by code, is first offered to ChangingEx, which may refuse it; the associated edit shows
// the position.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    explicit TUpDown(QWidget* parent = nullptr);

    void SetAssociate(QLineEdit* edit);
    void SetMin(int v) { min_ = v; }
    void SetMax(int v) { max_ = v; }
    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    // No change when v is the current position; otherwise ChangingEx decides.
    void SetPosition(int v);

    std::function<bool(int newValue)> ChangingEx;

signals:
    void clicked();
    void mouseMoved();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QLineEdit* associate_ = nullptr;
    int min_ = 0, max_ = 100, position_ = 0;
    int pressed_ = 0; // +1 upper arrow, -1 lower arrow
};

// A filled circle with a pen and a brush colour.
class TShape : public QWidget {
    Q_OBJECT
public:
    explicit TShape(QWidget* parent = nullptr);
    QColor PenColor() const { return pen_; }
    QColor BrushColor() const { return brush_; }
    void SetColors(const QColor& pen, const QColor& brush);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor pen_ = Qt::black, brush_ = Qt::black;
};

} // namespace qorm
