/*
 * Stores each form's hint switch as a dynamic property. One application-wide filter, installed on
 * the first SetShowHints, enforces it by swallowing the tool-tip events of controls whose window
 * has the switch off.
 */
#include "platform/core/Hints.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

namespace qorm {

namespace {

const char* const kProperty = "qormShowHints";

// One filter on the application sees the tool-tip request of every control and asks the
// control's form.
class HintFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            const QWidget* form = static_cast<QWidget*>(watched)->window();
            if (!ShowHints(form)) {
                QToolTip::hideText();
                // Consuming the event keeps Qt from showing the tip.
                return true;
            }
        }
        return false;
    }
};

void InstallFilter()
{
    // The QPointer clears when the application deletes its child filter, so a later application
    // gets a fresh one installed.
    static QPointer<HintFilter> filter;
    if (!filter) {
        filter = new HintFilter;
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

} // namespace

void SetShowHints(QWidget* form, bool show)
{
    InstallFilter();
    form->setProperty(kProperty, show);
    if (!show)
        QToolTip::hideText();
}

bool ShowHints(const QWidget* form)
{
    const QVariant v = form->property(kProperty);
    return !v.isValid() || v.toBool();
}

} // namespace qorm
