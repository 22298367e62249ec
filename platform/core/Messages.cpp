/*
 * Carries the private messages as one registered custom event type. PostMessage wraps each in a
 * MessageEvent queued to the target, and MessageWindow recognises that type in event() and hands
 * it to its handler.
 */
#include "platform/core/Messages.h"

#include <QCoreApplication>

namespace qorm {

QEvent::Type MessageEvent::EventType()
{
    // Registered once, on the first call; later calls return the same number.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

MessageEvent::MessageEvent(uint32_t msg, uintptr_t wParam, intptr_t lParam, QByteArray data)
    : QEvent(EventType()), Msg(msg), WParam(wParam), LParam(lParam), Data(std::move(data))
{
}

bool PostMessage(const QPointer<QObject>& target, uint32_t msg, uintptr_t wParam,
                 intptr_t lParam, QByteArray data)
{
    QObject* receiver = target.data();
    if (!receiver)
        return false;
    // Qt discards the events still queued for an object when it is destroyed.
    QCoreApplication::postEvent(receiver, new MessageEvent(msg, wParam, lParam, std::move(data)));
    return true;
}

MessageWindow::MessageWindow(Handler handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler))
{
}

bool MessageWindow::event(QEvent* e)
{
    if (e->type() == MessageEvent::EventType()) {
        if (handler_)
            handler_(*static_cast<MessageEvent*>(e));
        // Counted as handled even without a handler, so QObject's default never sees it.
        return true;
    }
    return QObject::event(e);
}

} // namespace qorm
