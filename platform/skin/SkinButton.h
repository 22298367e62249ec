// The strip button: draws one of the five frames of its bitmap strip by its state.
//
// A strip holds five frames of the button's size side by side: normal, pressed (also a
// two-state button that is down), disabled, disabled and down, hot (mouse over).
#pragma once

#include "platform/skin/SkinStore.h"

#include <QAbstractButton>

namespace qorm {

class TSkinButton : public QAbstractButton {
    Q_OBJECT
public:
    enum Frame { FrameNormal = 0, FramePressed = 1, FrameDisabled = 2, FrameDisabledDown = 3, FrameHot = 4 };
    static constexpr int FrameCount = 5;
    // Strip names are short texts.
    static constexpr int MaxStripName = 255;

    explicit TSkinButton(QWidget* parent = nullptr);

    void SetStore(const TSkinStore* store);
    const TSkinStore* Store() const { return store_; }

    // Readable and settable at run time; a longer name is cut to MaxStripName characters.
    void SetStripName(const QString& name);
    const QString& StripName() const { return stripName_; }

    // Two-state mode: a click toggles Down; Down can also be set without a click.
    void SetTwoState(bool on) { setCheckable(on); }
    bool TwoState() const { return isCheckable(); }
    bool Down() const { return isCheckable() && isChecked(); }
    void SetDown(bool down);

    // The frame the button draws now.
    int FrameIndex() const;

    QSize sizeHint() const override;

signals:
    // A mouse button pressed on the button was released (wherever the pointer is then).
    void mouseUp(Qt::MouseButton button, QPoint pos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    const TSkinStore* store_ = nullptr;
    QString stripName_;
    bool hot_ = false;
};

} // namespace qorm
