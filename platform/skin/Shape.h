// A filled shape with a pen and a brush colour: the round LEDs of the face and the square LED of
// the net scan.
#pragma once

#include <QColor>
#include <QWidget>

namespace qorm {

class TShape : public QWidget {
    Q_OBJECT
public:
    enum TShapeType {
        stCircle,
        stRectangle
    };

    explicit TShape(QWidget* parent = nullptr, TShapeType type = stCircle);
    TShapeType Shape() const { return type_; }
    QColor PenColor() const { return pen_; }
    QColor BrushColor() const { return brush_; }
    void SetColors(const QColor& pen, const QColor& brush);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TShapeType type_;
    QColor pen_ = Qt::black, brush_ = Qt::black;
};

} // namespace qorm
