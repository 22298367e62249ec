#include "platform/core/CompanionFocus.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>

namespace qorm {

namespace {

// A field the user can type into (a spin box's text included); a read-only one is not.
QLineEdit* EditableField(QWidget* widget)
{
    auto* edit = qobject_cast<QLineEdit*>(widget);
    return edit && !edit->isReadOnly() && edit->isEnabled() ? edit : nullptr;
}

// How long after a companion's activation its click may still arrive.
constexpr int kClickAfterActivationMs = 150;

// Whether a window was exposed at its last expose event (a property of the window).
const char* const kExposed = "qormExposed";

bool IsEnter(const QKeyEvent* key)
{
    return key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
}

} // namespace

TCompanionFocus& TCompanionFocus::Instance()
{
    static TCompanionFocus* instance = new TCompanionFocus;
    return *instance;
}

TCompanionFocus::TCompanionFocus()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

void TCompanionFocus::SetTypingLine(QWidget* line)
{
    line_ = line;
}

void TCompanionFocus::AddCompanion(QWidget* window)
{
    companions_.erase(std::remove(companions_.begin(), companions_.end(), nullptr), companions_.end());
    if (window && !IsCompanion(window))
        companions_.emplace_back(window);
}

bool TCompanionFocus::IsCompanion(const QWidget* window) const
{
    return window && std::any_of(companions_.begin(), companions_.end(),
                                 [window](const QPointer<QWidget>& c) { return c == window; });
}

QWidget* TCompanionFocus::MainWindow() const
{
    return line_ ? line_->window() : nullptr;
}

bool TCompanionFocus::InGroup(const QWidget* window) const
{
    return window && (window == MainWindow() || IsCompanion(window));
}

// The main window and the companions shown, the main window last.
std::vector<QWidget*> TCompanionFocus::Group() const
{
    std::vector<QWidget*> group;
    for (const QPointer<QWidget>& c : companions_)
        if (c && c->isVisible())
            group.push_back(c);
    if (QWidget* main = MainWindow(); main && main->isVisible())
        group.push_back(main);
    return group;
}

QLineEdit* TCompanionFocus::EditedField() const
{
    // The field keeps the focus of its window (it loses the field otherwise, see FocusOut); a
    // spin box's text takes the focus through the spin box.
    auto resolved = [](QWidget* w) {
        while (w && w->focusProxy())
            w = w->focusProxy();
        return w;
    };
    return edited_ && resolved(edited_->window()->focusWidget()) == resolved(edited_) ? edited_.data() : nullptr;
}

bool TCompanionFocus::InEditedField(const QWidget* widget) const
{
    const QLineEdit* field = EditedField();
    if (!field || !widget)
        return false;
    // A spin box takes the keys of its text as well.
    return widget == field || (widget == field->parentWidget() && qobject_cast<const QAbstractSpinBox*>(widget));
}

void TCompanionFocus::GiveBack()
{
    edited_ = nullptr;
    PostSettle(true);
}

void TCompanionFocus::MinimizeAll()
{
    for (QWidget* w : Group())
        if (!w->isMinimized())
            w->showMinimized();
}

void TCompanionFocus::PostSettle(bool inside, int delayMs)
{
    postedInside_ = postedInside_ || inside;
    if (posted_)
        return;
    posted_ = true;
    // Once the event at hand has been handled: a click's handler runs on the release.
    QTimer::singleShot(delayMs, this, [this] { Settle(); });
}

void TCompanionFocus::Settle()
{
    const bool inside = postedInside_;
    posted_ = postedInside_ = false;
    QWidget* main = MainWindow();
    // Minimised, the program is not in front: a restore settles again.
    if (!main || !main->isVisible() || main->isMinimized())
        return;
    // A dialog or a popup keeps the keys while it is open; the settle follows its close.
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget()) {
        pending_ = true;
        return;
    }
    pending_ = false;
    if (EditedField())
        return;
    QWidget* active = QApplication::activeWindow();
    // A popup just closed may still count as active: its owner's window is meant.
    if (active && active->windowType() == Qt::Popup && !active->isVisible())
        active = active->parentWidget() ? active->parentWidget()->window() : nullptr;
    // Another window of the program, or the program not in front.
    if (active ? !InGroup(active) : !inside)
        return;
    if (active != main)
        main->activateWindow();
    if (main->focusWidget() != line_ || !line_->hasFocus())
        line_->setFocus(Qt::ActiveWindowFocusReason);
}

void TCompanionFocus::RestoreAll()
{
    for (QWidget* w : Group())
        if (w->isMinimized())
            w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
}

// A window of the group minimised or restored: the others follow. The window system's reports
// count once the window's mapping agrees (an X server can report a state the window manager
// is still changing); of the program's own changes, those of the main window count.
void TCompanionFocus::FollowState(QWidget* window, bool wasMinimized, bool reported)
{
    const bool exposed = window->windowHandle() && window->windowHandle()->isExposed();
    const bool minimized = window->isMinimized();
    if (minimized == wasMinimized)
        return;
    if (minimized) {
        if (!reported || !exposed)
            MinimizeAll();
    } else if (reported ? exposed : window == MainWindow()) {
        Restore();
    }
}

void TCompanionFocus::Restore()
{
    RestoreAll();
    PostSettle(true);
}

bool TCompanionFocus::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::ApplicationStateChange) {
        if (QGuiApplication::applicationState() == Qt::ApplicationActive)
            PostSettle(false);
        return false;
    }
    if (type == QEvent::Expose && watched->isWindowType()) {
        // The window manager mapped a window of the group while the program has some minimised
        // (a restore from the task bar or by Alt+Tab, whether or not a state change reports
        // it), or unmapped one it minimised.
        auto* window = static_cast<QWindow*>(watched);
        const bool exposed = window->isExposed();
        const bool wasExposed = window->property(kExposed).toBool();
        window->setProperty(kExposed, exposed);
        if (exposed == wasExposed)
            return false;
        const std::vector<QWidget*> group = Group();
        const auto it = std::find_if(group.begin(), group.end(), [window](QWidget* w) { return w->windowHandle() == window; });
        if (it == group.end())
            return false;
        if (!exposed && (*it)->isMinimized())
            MinimizeAll();
        else if (exposed && std::any_of(group.begin(), group.end(), [](QWidget* w) { return w->isMinimized(); }))
            Restore();
        return false;
    }
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        QWidget* window = widget->window();
        if (!IsCompanion(window))
            break;
        // A click into a text field is the user's choice to edit it; any other click ends it.
        if (QLineEdit* field = EditableField(widget)) {
            edited_ = field;
            // Also when the main window was given the activation a moment before.
            window->activateWindow();
        } else {
            edited_ = nullptr;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        if (IsCompanion(widget->window()) && !InEditedField(widget)) {
            // The wheel over another control ends an edit as a click there would.
            if (type == QEvent::Wheel)
                edited_ = nullptr;
            PostSettle(true);
        }
        break;
    case QEvent::KeyPress: {
        if (!IsCompanion(widget->window()))
            break;
        auto* key = static_cast<QKeyEvent*>(event);
        if (InEditedField(widget)) {
            // Enter ends the edit; the field still takes it.
            if (IsEnter(key)) {
                edited_ = nullptr;
                PostSettle(true);
            }
            break;
        }
        if (!line_)
            break;
        // The key is the terminal's, as if typed into the typing line.
        QKeyEvent typed(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
                        key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
        QCoreApplication::sendEvent(line_, &typed);
        PostSettle(true);
        return true;
    }
    case QEvent::FocusIn:
        // Its label's shortcut also takes the user into a field on purpose.
        if (static_cast<QFocusEvent*>(event)->reason() == Qt::ShortcutFocusReason && IsCompanion(widget->window()))
            if (QLineEdit* field = EditableField(widget))
                edited_ = field;
        break;
    case QEvent::FocusOut:
        if (widget == edited_ && static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason)
            edited_ = nullptr;
        break;
    case QEvent::WindowActivate:
        // A window manager that activates on a click reports the activation before the click:
        // a click into a text field must arrive before the companion gives the activation back.
        if (widget->isWindow() && InGroup(widget))
            PostSettle(false, IsCompanion(widget) ? kClickAfterActivationMs : 0);
        break;
    case QEvent::WindowStateChange:
        if (widget->isWindow() && InGroup(widget) && widget->isVisible())
            FollowState(widget, static_cast<QWindowStateChangeEvent*>(event)->oldState() & Qt::WindowMinimized,
                        event->spontaneous());
        break;
    case QEvent::Hide:
        // A popup of a companion (a menu, a drop-down list) closed, or a dialog the settle waited for.
        if (widget->isWindow() && widget->windowType() == Qt::Popup && widget->parentWidget() && IsCompanion(widget->parentWidget()->window()))
            PostSettle(true);
        else if (pending_ && widget->isWindow() && !InGroup(widget))
            PostSettle(true);
        break;
    default:
        break;
    }
    return false;
}

} // namespace qorm
