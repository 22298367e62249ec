// Private messages posted between the programs' objects, on Qt's event queue.
//
// A message is a number with two word-sized parameters and, where the sender hands over a
// block of bytes, the bytes themselves (owned by the event, so a message that is never
// delivered frees them too). Messages share the one FIFO queue with every other posted event.
// The target is held weakly: a message to an object that is gone, or that goes before the
// message is delivered, is dropped.
#pragma once

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>

namespace qorm {

class MessageEvent : public QEvent {
public:
    // The one Qt event type of every private message.
    static QEvent::Type EventType();

    MessageEvent(uint32_t msg, uintptr_t wParam, intptr_t lParam, QByteArray data = {});

    uint32_t Msg;
    uintptr_t WParam;
    intptr_t LParam;
    QByteArray Data;
};

// Posts the message to `target`; returns false (and posts nothing) when the target is gone.
bool PostMessage(const QPointer<QObject>& target, uint32_t msg, uintptr_t wParam = 0,
                 intptr_t lParam = 0, QByteArray data = {});

// A hidden receiver of messages: each one is handed to the handler in the order posted.
class MessageWindow : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(MessageEvent& message)>;
    explicit MessageWindow(Handler handler, QObject* parent = nullptr);
    bool event(QEvent* e) override;

private:
    Handler handler_;
};

} // namespace qorm
