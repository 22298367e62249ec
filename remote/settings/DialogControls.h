// Small pieces that the settings dialog and the net-scan dialog build their forms from.
#pragma once

#include <QString>

class QLabel;
class QLineEdit;
class QSpinBox;
class QWidget;

namespace qorm {

// The text of a masked edit with its unfilled positions as blanks, as the dialogs read it.
QString MaskedText(const QLineEdit& edit);

// A label with an access key ("&") for `buddy`, at its place.
QLabel* NewLabel(QWidget* parent, const char* name, const QString& caption, QWidget* buddy,
                 int x, int y, int w, int h);

// An up-down with its edit: the range, the step, no thousands separator, no wrap, the position
// at the minimum.
QSpinBox* NewUpDown(QWidget* parent, const char* name, int min, int max, int step, const QString& hint);

} // namespace qorm
