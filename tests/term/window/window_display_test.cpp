// The terminal window's display and input: selection and its marks, clipboard copy, the keys
// as the emulator gets them, margins and scroll bars, the scroll-back, the caret.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QScrollBar>
#include <QTest>

#include "term/emulator/IpTTYEmulator.h"
#include "term/emulator/IpVT100Emulator.h"
#include "tests/term/window/window_fixture.h"

using namespace qorm;

namespace {

// A shown terminal of exactly Columns x Rows cells (plus the border), with a socket.
struct Shown {
    // The fake posts a connected status for socket 1 to the windows registered with it, and Pump
    // delivers that message before the window is shown and sized.
    Shown()
    {
        term.SetSockControl(&sock);
        sock.Connect(1);
        Pump();
        term.show();
        // Every test starts from an 80 x 24 view, and the cell points, column numbers and scroll
        // ranges they check all assume it.
        FitCells(80, 24);
    }
    // The frame's extra size (border, bars) is the widget size minus the client rect, so adding it
    // gives a client area of exactly cols x rows cells; with 8-pixel cells and 20 pixels of extra
    // width, 80 columns make the widget 660 pixels wide.
    void FitCells(int cols, int rows)
    {
        const QRect cr = term.ClientRect();
        const QSize extra = term.size() - cr.size();
        term.resize(cols * term.CharWidth() + extra.width(), rows * term.CharHeight() + extra.height());
    }
    // The widget point inside cell (col, row) of the view.
    QPoint At(int col, int row) const
    {
        // The point is centred across the cell and one pixel below its top; with 8 x 16 cells,
        // cell (3, 2) lands at client offset (20, 17).
        return term.ClientRect().topLeft()
            + QPoint((col - 1) * term.CharWidth() + term.CharWidth() / 2, (row - 1) * term.CharHeight() + 1);
    }
    // A press alone marks nothing, so the move is what makes the selection; the release ends it.
    void Select(int c1, int r1, int c2, int r2)
    {
        QTest::mousePress(&term, Qt::LeftButton, {}, At(c1, r1));
        QTest::mouseMove(&term, At(c2, r2));
        QTest::mouseRelease(&term, Qt::LeftButton, {}, At(c2, r2));
    }
    // tmGetAttributes takes the row first, the reverse of this helper's order.
    bool Marked(int col, int row) const { return term.tmGetAttributes(row, col).Contains(tcaSelected); }
    FakeSockControl sock;
    TIpTerminal term;
};

std::string Clip()
{
    return QApplication::clipboard()->text().toStdString();
}

// Row 3 holds 69 dots and then "ABCDEFGHIJK" in columns 70 to 80. Row 4 starts with "vwxyz" in
// columns 1 to 5, and "and more" sits in columns 7 to 14. So the last case's range of columns 7 to
// 20 ends in six blanks.
TEST(WindowSelection, CopiesRowsWithCrLfAndTheirTrailingBlanks)
{
    Shown s;
    s.term.tmSetLine(3, std::string(69, '.') + "ABCDEFGHIJK");
    s.term.tmSetLine(4, "vwxyz and more");
    struct Case {
        int c1, r1, c2, r2;
        std::string text;
    } cases[] = {
        {5, 4, 5, 4, "z\r\n"},
        {70, 3, 5, 4, "ABCDEFGHIJK\r\nvwxyz\r\n"},
        {5, 4, 70, 3, "ABCDEFGHIJK\r\nvwxyz\r\n"}, // dragged backwards
        {7, 4, 20, 4, "and more      \r\n"},      // trailing blanks kept
    };
    for (const Case& c : cases) {
        s.Select(c.c1, c.r1, c.c2, c.r2);
        EXPECT_TRUE(s.term.HasSelection());
        // Setting the clipboard to "before" first makes a copy that did nothing fail the check.
        QApplication::clipboard()->setText("before");
        QTest::keyClick(&s.term, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(Clip(), c.text) << c.c1 << "," << c.r1;
        QApplication::clipboard()->setText("before");
        // Ctrl+Insert is the second copy key and must give the same text.
        QTest::keyClick(&s.term, Qt::Key_Insert, Qt::ControlModifier);
        EXPECT_EQ(Clip(), c.text);
    }
    // The marks stay after copying.
    EXPECT_TRUE(s.Marked(20, 4));
    // While there is a selection, neither copy key reaches the socket.
    EXPECT_TRUE(s.sock.sent.empty()) << "a copy sends nothing";
}

TEST(WindowSelection, CopyKeysWithoutASelectionOrWithShiftOrAltAreKeys)
{
    Shown s;
    QApplication::clipboard()->setText("kept");
    // With nothing selected, a copy leaves the clipboard alone, and Ctrl+C goes to the host as its
    // control code 0x03.
    s.term.CopyToClipboard();
    EXPECT_EQ(Clip(), "kept");
    QTest::keyClick(&s.term, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(s.sock.sent, "\x03");
    s.Select(1, 1, 3, 1);
    s.sock.sent.clear();
    // Adding Shift or Alt makes Ctrl+C an ordinary key even with a selection, so each press sends
    // 0x03 and copies nothing.
    QTest::keyClick(&s.term, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&s.term, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(Clip(), "kept");
    EXPECT_EQ(s.sock.sent, "\x03\x03");
}

TEST(WindowSelection, MarksFollowTheRangeAsItGrowsAndShrinks)
{
    Shown s;
    QTest::mousePress(&s.term, Qt::LeftButton, {}, s.At(10, 5));
    EXPECT_FALSE(s.term.HasSelection()) << "a press alone marks nothing";
    QTest::mouseMove(&s.term, s.At(5, 7));
    // The selection runs in reading order rather than as a rectangle: from (10, 5) to the end of
    // row 5, the whole of row 6, and row 7 up to column 5.
    EXPECT_EQ(s.term.SelectionRange(), (TIpRect{10, 5, 5, 7}));
    EXPECT_TRUE(s.Marked(80, 5) && s.Marked(1, 6) && s.Marked(5, 7));
    EXPECT_FALSE(s.Marked(9, 5) || s.Marked(6, 7));
    // Shrink to one row: the rows left are cleared, the new end cell stays marked.
    QTest::mouseMove(&s.term, s.At(12, 5));
    EXPECT_EQ(s.term.SelectionRange(), (TIpRect{10, 5, 12, 5}));
    EXPECT_TRUE(s.Marked(10, 5) && s.Marked(12, 5));
    EXPECT_FALSE(s.Marked(13, 5) || s.Marked(1, 6) || s.Marked(5, 7));
    // Back before the anchor: the anchor cell is the end now.
    QTest::mouseMove(&s.term, s.At(8, 5));
    EXPECT_EQ(s.term.SelectionRange(), (TIpRect{8, 5, 10, 5}));
    EXPECT_TRUE(s.Marked(8, 5) && s.Marked(10, 5));
    EXPECT_FALSE(s.Marked(11, 5));
    QTest::mouseRelease(&s.term, Qt::LeftButton, {}, s.At(8, 5));
    EXPECT_FALSE(s.term.Selecting());
    EXPECT_TRUE(s.Marked(8, 5));
}

// A thumb position p gives OriginRow p + 1, so position -50 puts buffer row -49 in view row 1, and
// the first selection lies entirely in the scroll-back.
TEST(WindowSelection, ANewSelectionClearsTheOldOneAlsoInTheScrollBack)
{
    Shown s;
    s.term.SetScrollback(true);
    s.term.tmVScroll(SB_THUMBPOSITION, -50); // row -49 at the top
    ASSERT_EQ(s.term.OriginRow(), -49);
    s.Select(1, 1, 10, 1);
    EXPECT_TRUE(s.term.tmGetAttributes(-49, 5).Contains(tcaSelected));
    s.term.tmVScroll(SB_THUMBPOSITION, 0);
    s.Select(1, 2, 3, 2);
    // The second selection is made with the old rows scrolled out of view, and their marks are
    // still cleared.
    EXPECT_FALSE(s.term.tmGetAttributes(-49, 5).Contains(tcaSelected));
    EXPECT_TRUE(s.Marked(2, 2));
}

TEST(WindowSelection, HoldingTheButtonAboveTheWindowScrollsAndSelectsARowATick)
{
    Shown s;
    QTest::mousePress(&s.term, Qt::LeftButton, {}, s.At(5, 3));
    // The pointer goes 30 pixels above the view's top row while the button is held down at (5, 3).
    QCursor::setPos(s.term.mapToGlobal(s.At(5, 1) - QPoint(0, 30)));
    // When the pointer could not be moved, the position still maps inside the widget and nothing
    // can be checked.
    if (s.term.mapFromGlobal(QCursor::pos()).y() >= 0)
        GTEST_SKIP() << "this platform does not move the pointer";
    // The view starts at origin 1, and each beat with the pointer above it scrolls up one row: 1
    // to 0, then 0 to -1.
    s.term.tmBeat();
    EXPECT_EQ(s.term.OriginRow(), 0);
    s.term.tmBeat();
    EXPECT_EQ(s.term.OriginRow(), -1);
    // The selection reaches from the anchor up to the top row of the view.
    EXPECT_EQ(s.term.SelectionRange().Top, -1);
    EXPECT_EQ(s.term.SelectionRange().Bottom, 3);
    EXPECT_TRUE(s.term.tmGetAttributes(0, 40).Contains(tcaSelected));
    QTest::mouseRelease(&s.term, Qt::LeftButton, {}, s.At(5, 1));
    // Once the button is released, a beat no longer scrolls.
    s.term.tmBeat();
    EXPECT_EQ(s.term.OriginRow(), -1) << "no scrolling once the button is up";
}

TEST(WindowSelection, EscapeWhileSelectingCancelsAndIsNotSent)
{
    Shown s;
    QTest::mousePress(&s.term, Qt::LeftButton, {}, s.At(1, 1));
    QTest::mouseMove(&s.term, s.At(4, 1));
    ASSERT_TRUE(s.Marked(2, 1));
    QTest::keyClick(&s.term, Qt::Key_Escape);
    EXPECT_FALSE(s.term.HasSelection());
    EXPECT_FALSE(s.term.Selecting());
    EXPECT_FALSE(s.Marked(2, 1));
    // Escape only ends the selection; it sends nothing to the host.
    EXPECT_TRUE(s.sock.sent.empty());
    // Not selecting: Escape is an ordinary key.
    QTest::keyClick(&s.term, Qt::Key_Escape);
    EXPECT_EQ(s.sock.sent, "\x1b");
}

// Records the codes the window hands its emulator.
class KeyRecorder final : public TIpTTYEmulator {
public:
    // Stores the code and the shift state without passing the key on.
    void KeyDown(uint16_t& key, TIpShiftState shift) override
    {
        codes.push_back(key);
        shifts.push_back(shift);
    }
    std::vector<uint16_t> codes;
    std::vector<TIpShiftState> shifts;
};

TEST(WindowKeys, CodesAsTheKeyMapKnowsThem)
{
    Shown s;
    KeyRecorder rec;
    s.term.SetEmulator(&rec);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        uint16_t code;
    } cases[] = {
        {Qt::Key_Up, Qt::KeypadModifier, 0x68},     // keypad 8, Num Lock off
        {Qt::Key_8, Qt::KeypadModifier, 0x68},      // keypad 8, Num Lock on
        {Qt::Key_Up, {}, 0x26},                     // the arrow key
        {Qt::Key_Clear, Qt::KeypadModifier, 0x65},  // keypad 5, Num Lock off
        {Qt::Key_Delete, Qt::KeypadModifier, 0x6E}, // keypad point
        {Qt::Key_Insert, Qt::KeypadModifier, 0x60},
        {Qt::Key_Enter, Qt::KeypadModifier, 0x2B},  // keypad Enter
        {Qt::Key_Return, {}, 0x0D},
        {Qt::Key_F1, {}, 0x70},
        {Qt::Key_NumLock, {}, 0x90},
        {Qt::Key_Minus, Qt::KeypadModifier, 0x6D},
        {Qt::Key_Tab, {}, 0x09},
        {Qt::Key_A, Qt::ShiftModifier, 0x41},
    };
    for (const Case& c : cases) {
        rec.codes.clear();
        QTest::keyClick(&s.term, c.key, c.mods);
        // Exactly one code per click: the key release adds none.
        ASSERT_EQ(rec.codes.size(), 1u) << std::hex << c.code;
        EXPECT_EQ(rec.codes[0], c.code);
    }
    // The last case, Shift+A, reports ssShift.
    EXPECT_EQ(rec.shifts.back(), ssShift);
    // A held-down key arrives with 0x8000 added.
    rec.codes.clear();
    // The final argument marks the event as an auto-repeat, so the Down arrow's code arrives as
    // 0x8028.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(&s.term, &repeat);
    ASSERT_EQ(rec.codes.size(), 1u);
    EXPECT_EQ(rec.codes[0], 0x8028);
    // Modifiers alone reach nobody.
    rec.codes.clear();
    QTest::keyClick(&s.term, Qt::Key_Shift);
    QTest::keyClick(&s.term, Qt::Key_Control);
    EXPECT_TRUE(rec.codes.empty());
    // Tab stays in the terminal: the focus does not move on.
    EXPECT_TRUE(s.term.hasFocus() || !QApplication::focusWidget());
    // The recorder is destroyed before the terminal, so the terminal has to drop its pointer to it
    // first.
    s.term.SetEmulator(nullptr);
}

TEST(WindowKeys, TheVT100SendsWhatItsKeyMapSays)
{
    Shown s;
    TIpVT100Emulator emu;
    s.term.SetEmulator(&emu);
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        std::string sent;
    } cases[] = {
        {Qt::Key_Up, {}, "\x1b[A"},
        {Qt::Key_5, Qt::KeypadModifier, "5"},
        {Qt::Key_Backspace, {}, "\x7f"},
        {Qt::Key_A, {}, "a"},
        {Qt::Key_Return, {}, "\r"},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r"},
        {Qt::Key_F1, {}, "\x1bOP"},
    };
    for (const Case& c : cases) {
        s.sock.sent.clear();
        QTest::keyClick(&s.term, c.key, c.mods, c.key == Qt::Key_A ? 'a' : 0);
        EXPECT_EQ(s.sock.sent, c.sent) << c.key;
    }
    // The emulator is destroyed before the terminal, so the terminal has to drop its pointer to it
    // first.
    s.term.SetEmulator(nullptr);
}

TEST(WindowExtent, MarginsAndBarsFollowTheWindowSize)
{
    Shown s;
    // Wider and taller than the cells: margins, no bars.
    s.FitCells(90, 30);
    EXPECT_FALSE(s.term.HorzScrollNeeded());
    EXPECT_FALSE(s.term.HorzScrollBar()->isVisibleTo(&s.term));
    // The text area stays 80 x 24 cells at the top left, and the spare width and height become
    // margins.
    EXPECT_EQ(s.term.TextRect(), QRect(0, 0, 80 * s.term.CharWidth(), 24 * s.term.CharHeight()));
    EXPECT_EQ(s.term.RightMarginRect().left(), 80 * s.term.CharWidth());
    s.term.SetColor(0x332211);
    s.term.tmFlushPaint();
    Cells cells(s.term);
    // Column 85 lies in the right margin and row 28 in the bottom one, both outside the 80 x 24
    // text.
    EXPECT_EQ(cells.Background(85, 3), Rgb(0x332211)) << "the right margin is in Color";
    EXPECT_EQ(cells.Background(10, 28), Rgb(0x332211)) << "the bottom margin too";
    // Narrower than the columns: a horizontal bar.
    s.FitCells(40, 24);
    EXPECT_TRUE(s.term.HorzScrollNeeded());
    EXPECT_TRUE(s.term.HorzScrollBar()->isVisibleTo(&s.term));
    EXPECT_LT(s.term.ClientFullCols(), 80);
    // The bar's values run from 0 to 79, one per column, and the bar's value is OriginCol - 1.
    EXPECT_EQ(s.term.HorzScrollInfo().Max, 79);
    s.term.tmHScroll(SB_PAGEDOWN);
    // A page moves by the number of fully visible columns, from origin 1 to 1 + full.
    EXPECT_EQ(s.term.OriginCol(), 1 + s.term.ClientFullCols());
    s.term.tmHScroll(SB_THUMBTRACK, 500);
    // The thumb is clamped where the view ends at column 80; with 39 full columns, position 500
    // gives origin 42.
    EXPECT_EQ(s.term.OriginCol(), 80 - s.term.ClientFullCols() + 1);
    EXPECT_EQ(s.term.HorzScrollBar()->value(), s.term.OriginCol() - 1);
    // Wide again: the bar goes and the view comes back to the left.
    s.FitCells(90, 24);
    EXPECT_FALSE(s.term.HorzScrollBar()->isVisibleTo(&s.term));
    // Once the bar is gone, the view returns to column 1.
    EXPECT_EQ(s.term.OriginCol(), 1);
}

TEST(WindowExtent, TheScrollBackBarRange)
{
    Shown s;
    // 200 rows, 24 on the screen: the bar is there and spans -176..23.
    EXPECT_TRUE(s.term.VertScrollBar()->isVisibleTo(&s.term));
    s.term.SetScrollback(true);
    const TIpScrollInfo v = s.term.VertScrollInfo();
    // The buffer holds 200 rows, so Min is 24 - 200 = -176, Max is 23, and Page is 24.
    EXPECT_EQ(v.Min, -176);
    EXPECT_EQ(v.Max, 23);
    EXPECT_EQ(v.Page, 24);
    s.term.tmVScroll(SB_THUMBPOSITION, -176);
    EXPECT_EQ(s.term.OriginRow(), -175);
    EXPECT_EQ(s.term.VertScrollInfo().Pos, -176);
    s.term.tmVScroll(SB_LINEUP); // no further than the oldest row
    // Origin -175 is the oldest row, so scrolling a line up leaves the view where it is.
    EXPECT_EQ(s.term.OriginRow(), -175);
    // Scroll-back text is drawn where the view shows it.
    s.term.tmSetLine(-175, "oldest");
    s.term.tmFlushPaint();
    s.term.tmInvalidateRow(-175);
    // The first flush clears paint that was pending; invalidating row -175 and flushing again
    // draws "oldest" in view row 1.
    s.term.tmFlushPaint();
    Cells cells(s.term);
    EXPECT_GT(cells.Count(1, 1, Rgb(clSilver)), 2);
}

TEST(WindowExtent, ASmallWindowOpensTheScrollBackByOneMoreLineUp)
{
    Shown s;
    s.FitCells(80, 10);
    ASSERT_TRUE(s.term.VertScrollNeeded());
    // While scroll-back is off, the bar covers only the screen's rows, so Min stays 0 even though
    // ten rows are visible.
    EXPECT_EQ(s.term.VertScrollInfo().Min, 0);
    s.term.tmVScroll(SB_PAGEDOWN);
    // A page is ten rows here, moving the origin from 1 to 11.
    EXPECT_EQ(s.term.OriginRow(), 11);
    s.term.tmVScroll(SB_THUMBTRACK, 0);
    EXPECT_EQ(s.term.OriginRow(), 1);
    EXPECT_FALSE(s.term.Scrollback());
    s.term.tmVScroll(SB_LINEUP);
    // Scrolling a line up from origin 1 turns scroll-back on and moves to row 0, and the range
    // grows to -176.
    EXPECT_TRUE(s.term.Scrollback());
    EXPECT_EQ(s.term.OriginRow(), 0);
    EXPECT_EQ(s.term.VertScrollInfo().Min, 24 - 200);
}

TEST(WindowFont, AFontChangeMeasuresTheCellsAnew)
{
    Shown s;
    const int w = s.term.CharWidth(), h = s.term.CharHeight();
    QFont big = s.term.font();
    big.setPointSize(18);
    s.term.setFont(big);
    EXPECT_GT(s.term.CharWidth(), w);
    EXPECT_GT(s.term.CharHeight(), h);
}

TEST(WindowCaret, ShownAtTheCursorAndHiddenWhenScrolledAway)
{
    Shown s;
    s.term.activateWindow();
    s.term.setFocus();
    // The test needs an active window with focus before it looks at the caret.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.term));
    ASSERT_TRUE(s.term.hasFocus());
    s.term.WriteString("abc");
    Pump();
    s.term.tmBeat();
    s.term.tmBeat();
    ASSERT_TRUE(s.term.CaretShown());
    // After "abc" the cursor is in column 4, so the block caret starts at x = 3 cells and fills
    // one cell.
    EXPECT_EQ(s.term.CaretRect(), QRect(3 * s.term.CharWidth(), 0, s.term.CharWidth(), s.term.CharHeight()));
    // On the screen: the empty cell after "abc" is drawn inverted, the one after it is not.
    auto whitePixels = [&](int col, int row) {
        // Grabs the widget as shown and counts pixels that are pure white once alpha is forced to
        // opaque.
        const QImage shot = s.term.grab().toImage();
        const QRect cell(s.term.ClientRect().topLeft()
                             + QPoint((col - 1) * s.term.CharWidth(), (row - 1) * s.term.CharHeight()),
                         QSize(s.term.CharWidth(), s.term.CharHeight()));
        int n = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                n += (shot.pixel(x, y) | 0xFF000000u) == 0xFFFFFFFFu;
        return n;
    };
    EXPECT_EQ(whitePixels(4, 1), s.term.CharWidth() * s.term.CharHeight());
    EXPECT_EQ(whitePixels(5, 1), 0);
    s.term.SetCursorType(ctUnderline);
    // An underline caret is the cell's bottom two pixel rows.
    EXPECT_EQ(s.term.CaretRect(), QRect(3 * s.term.CharWidth(), s.term.CharHeight() - 2, s.term.CharWidth(), 2));
    s.term.SetScrollback(true);
    // At thumb position -100 the view shows rows -99 to -76, so the cursor row is out of view and
    // no cell is drawn inverted.
    s.term.tmVScroll(SB_THUMBPOSITION, -100);
    s.term.tmBeat();
    EXPECT_FALSE(s.term.CaretShown());
    for (int row = 1; row <= 24; ++row)
        EXPECT_EQ(whitePixels(4, row), 0) << row;
    s.term.tmVScroll(SB_THUMBPOSITION, 0);
    // Returning to thumb position 0 brings the cursor row back into view, and the caret with it.
    EXPECT_TRUE(s.term.CaretShown());
    s.term.SetCursorType(ctNone);
    EXPECT_FALSE(s.term.CaretShown());
}

} // namespace
