/*
 * Checks small bridges between the program and Qt: one override cursor value rather than Qt's
 * stack, hint switches kept per form, and conversion of 8-bit text and packed colour integers.
 */
#include "platform/core/Cursor.h"
#include "platform/core/Hints.h"
#include "platform/core/QtText.h"

#include "tests/platform/core/QtPrinters.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QHelpEvent>
#include <QPushButton>
#include <QToolTip>
#include <QWidget>

namespace {

TEST(ScreenCursor, IsOneValueNotAStack)
{
    using qorm::Screen;
    using qorm::TCursor;
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // Two equal sets followed by one reset must leave no override, which a pushed stack of cursors
    // would not do.
    Screen::SetCursor(TCursor::crHourGlass);
    Screen::SetCursor(TCursor::crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
    EXPECT_EQ(Screen::Cursor(), TCursor::crHourGlass);
    Screen::SetCursor(TCursor::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(Screen::Cursor(), TCursor::crDefault);
    Screen::SetCursor(TCursor::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// Asks `control` for its tool-tip the way the platform does and says what shows.
QString HintShown(QWidget* control)
{
    // Qt hides a tip only after a delay: remove the last one at once.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel"))
            delete w;
    // Sends the ToolTip help event a hover would produce; the widget's handling decides whether a
    // tip appears, and an empty result means none did.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), control->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(control, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

TEST(HintSwitch, EachFormSwitchesItsOwnControls)
{
    QWidget main;
    auto* updown = new QPushButton("^", &main);
    updown->setToolTip("Switch Qors");
    QWidget trend;
    auto* record = new QPushButton("Record", &trend);
    record->setToolTip("Record");
    main.show();
    trend.show();

    EXPECT_TRUE(qorm::ShowHints(&main));
    EXPECT_EQ(HintShown(updown), "Switch Qors");
    // Switching the main form off must hide its button's tip but leave the other form's tip alone,
    // until the main form's setting is copied over.
    qorm::SetShowHints(&main, false);
    EXPECT_FALSE(qorm::ShowHints(&main));
    EXPECT_EQ(HintShown(updown), "");
    EXPECT_EQ(HintShown(record), "Record") << "another form keeps its hints";
    qorm::SetShowHints(&trend, qorm::ShowHints(&main));
    EXPECT_EQ(HintShown(record), "");
    qorm::SetShowHints(&main, true);
    EXPECT_EQ(HintShown(updown), "Switch Qors");
    QToolTip::hideText();
}

TEST(QtText, Latin1AndColoursAtTheBoundary)
{
    const std::string bytes = "P/N: \xe9\xff\x80";
    // Every byte, including those above 0x7F, must survive a round trip through QString.
    EXPECT_EQ(qorm::FromQString(qorm::ToQString(bytes)), bytes);
    EXPECT_EQ(qorm::FromQString(QString::fromUtf8("\xe2\x82\xac")), "?");  // no 8-bit form
    // Colour integers keep red in the lowest byte, then green and blue: 0x000000FF is red, and
    // (0x35, 0x36, 0x37) packs to 0x00373635.
    EXPECT_EQ(qorm::ToQColor(0x00FFFF00), QColor(0x00, 0xFF, 0xFF));  // cyan
    EXPECT_EQ(qorm::ToQColor(0x000000FF), QColor(Qt::red));
    EXPECT_EQ(qorm::FromQColor(QColor(0x35, 0x36, 0x37)), 0x00373635u);
}

} // namespace
