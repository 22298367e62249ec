// Small controls of the main window: the up-down that selects the terminal, the round shape
// used for the I/O LEDs and their highlights, and the label that fits a long text into its place.
#pragma once

#include "platform/skin/Shape.h"
#include "platform/skin/SkinLabel.h"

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

// A skin label that can be given a place of its own: a text longer than the place is then drawn
// elided inside it and shown whole in the hint, so no text runs over its neighbours. text()
// stays the whole text. With a kept tail, the part from the last occurrence of the tail's
// separator on stays whole and the text before it is elided ("a long name - 10.0.0.1" keeps the
// address). Without a place of its own, or word-wrapped, it draws as any skin label.
class TFitLabel : public TSkinLabel {
    Q_OBJECT
public:
    TFitLabel(const QString& text, QWidget* parent = nullptr);

    void SetOwnPlace(bool own) { ownPlace_ = own; update(); }
    void SetKeptTail(const QString& separator) { keptTail_ = separator; }
    // What is drawn.
    QString ShownText() const;
    bool Elided() const { return ShownText() != text(); }
    // The hint shown: the label's own hint, followed by the whole text when it is elided.
    QString Hint() const;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool ownPlace_ = false;
    QString keptTail_;
};

} // namespace qorm
