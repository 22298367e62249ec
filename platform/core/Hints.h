// The per-form hint switch: a form whose switch is off shows no tool-tip for itself or any
// control on it. A form's switch is on until set.
#pragma once

class QWidget;

namespace qorm {

void SetShowHints(QWidget* form, bool show);
bool ShowHints(const QWidget* form);

} // namespace qorm
