/*
 * Checks that qorm::PostMessage queues a MessageEvent holding Msg, WParam, LParam and an optional
 * byte payload for a MessageWindow. The window's callback sees nothing until the Qt event queue is
 * flushed with sendPostedEvents. Messages to several windows come out in the single order they
 * were posted. A post through a QPointer whose window was deleted fails and delivers nothing,
 * while a live window still receives its message.
 */
#include "platform/core/Messages.h"

#include "tests/platform/core/QtPrinters.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

namespace {

TEST(PostedMessages, ArriveInPostingOrderWithTheirPayloadAcrossTargets)
{
    QStringList log;
    auto recorder = [&log](const char* name) {
        return [&log, name](qorm::MessageEvent& m) {
            log << QString("%1:%2:%3:%4:%5")
                       .arg(name)
                       .arg(m.Msg, 0, 16)
                       .arg(m.WParam)
                       .arg(m.LParam)
                       .arg(QString::fromLatin1(m.Data.toHex()));
        };
    };
    qorm::MessageWindow a(recorder("a"));
    qorm::MessageWindow b(recorder("b"));
    EXPECT_TRUE(qorm::PostMessage(&a, 0x1295, 7, 3, QByteArray("\x1b[H", 3)));
    EXPECT_TRUE(qorm::PostMessage(&b, 0x1292, 7, 0x00010001));
    EXPECT_TRUE(qorm::PostMessage(&a, 0x12A1));
    EXPECT_TRUE(qorm::PostMessage(&a, 0x1294, 0, -1));
    EXPECT_TRUE(log.isEmpty()) << "posted, never sent";
    QCoreApplication::sendPostedEvents();
    // Msg prints in lowercase hex, so 0x12A1 reads "12a1"; LParam 0x00010001 prints as the decimal
    // 65537; an empty payload leaves the last field blank.
    EXPECT_EQ(log, (QStringList{"a:1295:7:3:1b5b48", "b:1292:7:65537:", "a:12a1:0:0:", "a:1294:0:-1:"}));
}

TEST(PostedMessages, ATargetThatIsGoneDropsItsMessages)
{
    int handled = 0;
    auto* doomed = new qorm::MessageWindow([&](qorm::MessageEvent&) { ++handled; });
    QPointer<QObject> target(doomed);
    // The payload belongs to the event and goes with it (a leak checker sees it otherwise).
    EXPECT_TRUE(qorm::PostMessage(target, 0x1295, 0, 4, QByteArray(4096, 'x')));
    delete doomed;
    // The QPointer went null with the delete, so the post fails at once instead of queuing.
    EXPECT_FALSE(qorm::PostMessage(target, 0x1295));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(handled, 0);

    qorm::MessageWindow survivor([&](qorm::MessageEvent&) { ++handled; });
    EXPECT_TRUE(qorm::PostMessage(&survivor, 1));
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(handled, 1);
}

} // namespace
