// What a dialog asks of the window manager when it comes up: a dialog's frame (a title and a
// close box, nothing to minimise or maximise it with) and a width that leaves its title readable.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace qorm::test {

// Room for a frame's icon and three buttons, as window managers that ignore the hints draw them.
constexpr int kFrameButtonsRoom = 4 * 24;

inline void ExpectDialogFrame(const QDialog& dialog)
{
    SCOPED_TRACE(dialog.windowTitle().toStdString());
    const Qt::WindowFlags flags = dialog.windowFlags();
    EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    QFont title = QApplication::font();
    title.setBold(true);
    EXPECT_GE(dialog.minimumWidth(), QFontMetrics(title).horizontalAdvance(dialog.windowTitle()) + kFrameButtonsRoom);
}

} // namespace qorm::test
