/*
 * Helpers that build the settings dialogs' hand-placed labels and spin boxes, and that read a
 * masked edit so that its unfilled positions can be tested for.
 */
#include "remote/settings/DialogControls.h"

#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace qorm {

QString MaskedText(const QLineEdit& edit)
{
    QString text = edit.displayText();
    // The mask's blank character '_' becomes a space, so callers find an unfinished address by
    // looking for a space: "192.168.__1.___" reads as "192.168.  1.   ".
    text.replace(QLatin1Char('_'), QLatin1Char(' '));
    return text;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& caption, QWidget* buddy,
                 int x, int y, int w, int h)
{
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    // The buddy is the widget that the caption's "&" key gives focus to.
    label->setBuddy(buddy);
    label->setGeometry(x, y, w, h);
    return label;
}

QSpinBox* NewUpDown(QWidget* parent, const char* name, int min, int max, int step, const QString& hint)
{
    auto* updown = new QSpinBox(parent);
    updown->setObjectName(QString::fromLatin1(name));
    updown->setRange(min, max);
    updown->setSingleStep(step);
    // Set after the range so that the spin box starts at the minimum rather than at its default of
    // 0.
    updown->setValue(min);
    updown->setGroupSeparatorShown(false);
    updown->setWrapping(false);
    updown->setToolTip(hint);
    return updown;
}

} // namespace qorm
