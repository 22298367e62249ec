// Painting, checked on the rendered backing image cell by cell: colours and renditions, the
// selection, double-size rows, line drawing, the TTY's colours, and what a lazy paint touches.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPainter>
#include <QWheelEvent>

#include "term/emulator/IpTTYEmulator.h"
#include "term/emulator/IpVT100Emulator.h"
#include "tests/term/window/window_fixture.h"

using namespace qorm;

namespace {

// A VT100 terminal that paints every processed block at once.
struct Painted {
    Painted()
    {
        term.SetEmulator(&emu);
        term.SetUseLazyDisplay(false);
        term.SetBlinkTime(0);
        term.resize(84 * term.CharWidth(), 26 * term.CharHeight());
        term.show();
        term.tmFlushPaint();
    }
    ~Painted() { term.SetEmulator(nullptr); }
    void Show(const std::string& bytes)
    {
        term.WriteString(bytes);
        Pump();
        term.tmFlushPaint();
    }
    TIpTerminal term;
    TIpVT100Emulator emu;
    Cells cells{term};
};

// Every pixel of the image in one colour, so a paint shows by what it changes.
void Smear(const TIpCustomTerminal& term, QRgb colour)
{
    QImage& img = const_cast<QImage&>(term.BackingImage());
    img.fill(colour);
}

TEST(WindowPaint, ColoursOfRenditions)
{
    Painted p;
    p.Show("\x1b[1;31mB\x1b[0m" // bold dark red
           "\x1b[1mW\x1b[0m"    // bold default: white
           "\x1b[32mG\x1b[0m"   // green
           "\x1b[7mR\x1b[0m"    // reverse: black on silver
           "\x1b[8mI\x1b[0m"    // invisible: nothing but the background
           "\x1b[1;7mX\x1b[0m"  // bold reverse: the fill is the brightened foreground
           "\x1b[44mb\x1b[0m");
    const int cell = p.term.CharWidth() * p.term.CharHeight();
    EXPECT_GT(p.cells.Count(1, 1, Rgb(0x8080FF)), 2);
    EXPECT_EQ(p.cells.Count(1, 1, Rgb(0x000080)), 0);
    EXPECT_GT(p.cells.Count(2, 1, Rgb(clWhite)), 2);
    EXPECT_GT(p.cells.Count(3, 1, Rgb(clGreen)), 2);
    EXPECT_EQ(p.cells.Background(4, 1), Rgb(clSilver));
    EXPECT_GT(p.cells.Count(4, 1, Rgb(clBlack)), 2);
    EXPECT_EQ(p.cells.Count(5, 1, Rgb(clBlack)), cell);
    EXPECT_EQ(p.cells.Background(6, 1), Rgb(clWhite));
    EXPECT_EQ(p.cells.Background(7, 1), Rgb(clNavy));
}

TEST(WindowPaint, SelectionSwapsColoursAndAReversedSelectedCellIsNormal)
{
    Painted p;
    p.Show("ab\x1b[7mcd\x1b[0m");
    p.term.tmSetAttributes(1, 2, TIpTerminalCharAttrs{tcaSelected});
    p.term.tmSetAttributes(1, 3, TIpTerminalCharAttrs{tcaReverse, tcaSelected});
    p.term.tmInvalidateRow(1);
    p.term.tmFlushPaint();
    EXPECT_EQ(p.cells.Background(1, 1), Rgb(clBlack));
    EXPECT_EQ(p.cells.Background(2, 1), Rgb(clSilver)) << "selected";
    EXPECT_EQ(p.cells.Background(3, 1), Rgb(clBlack)) << "reversed and selected";
    EXPECT_GT(p.cells.Count(3, 1, Rgb(clSilver)), 2);
    EXPECT_EQ(p.cells.Background(4, 1), Rgb(clSilver)) << "reversed";
    // Reverse screen swaps every cell, and repaints them all at the next lazy paint.
    p.term.SetUseLazyDisplay(true);
    p.term.WriteString("\x1b[?5h");
    Pump();
    p.term.tmBeat();
    p.term.tmBeat();
    EXPECT_EQ(p.cells.Background(1, 1), Rgb(clSilver));
    EXPECT_EQ(p.cells.Background(40, 20), Rgb(clSilver));
    EXPECT_EQ(p.cells.Background(2, 1), Rgb(clBlack));
}

TEST(WindowPaint, ADoubleWidthRowShowsHalfTheColumnsAcrossTheWidth)
{
    Painted p;
    std::string row(80, '-');
    row[0] = 'L';
    row[39] = 'R';
    row[40] = 'Z'; // beyond the half: not shown
    p.Show("\x1b#6" + row.substr(0, 40) + "\r" + row);
    // Buffer column 1 fills screen columns 1-2, column 40 screen columns 79-80.
    EXPECT_GT(p.cells.Count(1, 1, Rgb(clSilver)) + p.cells.Count(2, 1, Rgb(clSilver)), 4);
    EXPECT_GT(p.cells.Count(79, 1, Rgb(clSilver)) + p.cells.Count(80, 1, Rgb(clSilver)), 4);
    // Each glyph is stretched: the 'L' stem is two pixels wide and the '-' spans both cells.
    EXPECT_GT(p.cells.Count(3, 1, Rgb(clSilver)), 0);
    EXPECT_GT(p.cells.Count(4, 1, Rgb(clSilver)), 0);
    EXPECT_EQ(p.cells.Count(81, 1, Rgb(clSilver)), 0);
    // A later change in the right half of the row is painted where the row shows it.
    p.Show("\x1b[1;30H\x1b[1mX");
    EXPECT_GT(p.cells.Count(59, 1, Rgb(clWhite)) + p.cells.Count(60, 1, Rgb(clWhite)), 2);
    EXPECT_EQ(p.cells.Count(30, 1, Rgb(clWhite)), 0);
}

TEST(WindowPaint, ADoubleHeightPairShowsTheUpperAndLowerHalves)
{
    Painted p;
    p.Show("\x1b#3\x1b[7mH\x1b[0m\r\n\x1b#4\x1b[7mH\x1b[0m");
    // The reversed cell of a double-height pair fills two cells wide and two rows high.
    for (int row : {1, 2})
        for (int col : {1, 2})
            EXPECT_GT(p.cells.Count(col, row, Rgb(clSilver)), p.term.CharWidth() * p.term.CharHeight() / 2)
                << col << "," << row;
    // The halves differ: the top one does not repeat the bottom one.
    const QImage& img = p.term.BackingImage();
    const QRect top = p.cells.Rect(1, 1), bottom = p.cells.Rect(1, 2);
    EXPECT_NE(img.copy(top.united(p.cells.Rect(2, 1))), img.copy(bottom.united(p.cells.Rect(2, 2))));
}

TEST(WindowPaint, LineDrawingCornersJoin)
{
    Painted p;
    p.Show("\x1b(0lqk\r\nx x\r\nmqj\x1b(B");
    const QImage& img = p.term.BackingImage();
    const QRgb ink = Rgb(clSilver);
    const int w = p.term.CharWidth(), h = p.term.CharHeight();
    auto lit = [&](int x, int y) { return (img.pixel(x, y) | 0xFF000000u) == ink; };
    // The horizontal line crosses every cell boundary of the top row at one height.
    int lineY = -1;
    for (int y = 0; y < h; ++y)
        if (lit(w, y) && lit(2 * w, y) && lit(2 * w - 1, y)) {
            lineY = y;
            break;
        }
    ASSERT_GE(lineY, 0) << "the top edge runs through the cells";
    // The vertical line runs from the corner cell through the row boundaries without a gap.
    int lineX = -1;
    for (int x = 0; x < w; ++x)
        if (lit(x, h) && lit(x, h - 1) && lit(x, 2 * h) && lit(x, 2 * h - 1)) {
            lineX = x;
            break;
        }
    ASSERT_GE(lineX, 0) << "the left edge runs through the rows";
    for (int y = lineY; y < 3 * h - (h - lineY) + 1; ++y)
        EXPECT_TRUE(lit(lineX, y)) << "gap at y=" << y;
    // Corner: the top edge meets the left edge.
    EXPECT_TRUE(lit(lineX, lineY));
    EXPECT_FALSE(lit(lineX, lineY - 1)) << "nothing above the corner";
    EXPECT_FALSE(lit(lineX - 1, lineY)) << "nothing left of the corner";
}

TEST(WindowPaint, ALazyPaintTouchesOnlyWhatChanged)
{
    Painted p;
    p.term.SetUseLazyDisplay(true);
    p.term.tmBeat();
    p.term.tmBeat();
    const QRgb marker = qRgb(1, 2, 3);
    Smear(p.term, marker);
    p.term.WriteString("\x1b[5;10HX");
    Pump();
    p.term.tmBeat();
    p.term.tmBeat();
    EXPECT_GT(p.cells.Count(10, 5, Rgb(clSilver)), 2);
    EXPECT_EQ(p.cells.Background(9, 5), marker);
    EXPECT_EQ(p.cells.Background(11, 5), marker);
    EXPECT_EQ(p.cells.Background(10, 4), marker);
    EXPECT_EQ(p.cells.Background(10, 6), marker);
}

TEST(WindowPaint, AResetRedrawsTheWholeScreen)
{
    Painted p;
    p.term.SetUseLazyDisplay(true);
    p.Show("\x1b[10;10Hsome text");
    p.term.tmBeat();
    p.term.tmBeat();
    const QRgb marker = qRgb(1, 2, 3);
    Smear(p.term, marker);
    p.term.WriteString("\x1b" "c");
    Pump();
    p.term.tmBeat();
    p.term.tmBeat();
    EXPECT_EQ(p.cells.Background(10, 10), Rgb(clBlack));
    EXPECT_EQ(p.cells.Background(80, 24), Rgb(clBlack));
    EXPECT_EQ(p.cells.Background(1, 1), Rgb(clBlack));
}

TEST(WindowPaint, TheTTYTakesTheWindowsColours)
{
    TIpTerminal term;
    term.SetUseLazyDisplay(false);
    term.SetBlinkTime(0);
    term.resize(84 * term.CharWidth(), 26 * term.CharHeight());
    term.show();
    Cells cells(term);
    // Bold text in the default colours is white on black; escape sequences are text.
    term.WriteString("a\x1b[2J");
    Pump();
    term.tmSetAttributes(1, 1, TIpTerminalCharAttrs{tcaBold});
    term.tmInvalidateRow(1);
    term.tmFlushPaint();
    EXPECT_GT(cells.Count(1, 1, Rgb(clWhite)), 2);
    EXPECT_EQ(term.tmGetLine(1).substr(0, 4), "a[2J");
    // A new window colour: every cell with the old background takes it at the next paint.
    term.SetUseLazyDisplay(true);
    term.SetColor(0x400000);
    term.tmBeat();
    term.tmBeat();
    term.tmFlushPaint();
    EXPECT_EQ(cells.Background(1, 1), Rgb(0x400000));
    EXPECT_EQ(cells.Background(70, 22), Rgb(0x400000));
    EXPECT_EQ(term.tmGetBackColor(22, 70), 0x400000u);
}

TEST(WindowPaint, EightBitBytesOfTheTTYShowTheTerminalFontsShapes)
{
    TIpTerminal term;
    term.SetUseLazyDisplay(false);
    term.resize(84 * term.CharWidth(), 26 * term.CharHeight());
    term.show();
    // Code page 437: 0xC4 a horizontal line, 0xDB a full block.
    term.WriteString("\xc4\xc4\xdb");
    Pump();
    term.tmFlushPaint();
    const QImage& img = term.BackingImage();
    const int w = term.CharWidth(), h = term.CharHeight();
    int lineRows = 0;
    for (int y = 0; y < h; ++y) {
        bool across = true;
        for (int x = 0; x < 2 * w; ++x)
            across = across && (img.pixel(x, y) | 0xFF000000u) == Rgb(clSilver);
        lineRows += across;
    }
    EXPECT_EQ(lineRows, 1) << "one unbroken line across both cells";
    Cells cells(term);
    EXPECT_EQ(cells.Count(3, 1, Rgb(clSilver)), w * h);
}

TEST(WindowPaint, RowsWiderThanAVT100AreDrawnWhole)
{
    Painted p;
    p.term.SetColumns(300);
    p.term.resize(302 * p.term.CharWidth(), 26 * p.term.CharHeight());
    // One run of 300 cells in one rendition, then a double-width row of them.
    p.Show("\x1b[1m" + std::string(299, 'a') + "Z\r\n\x1b#6" + std::string(150, 'b'));
    p.term.tmInvalidateRow(1);
    p.term.tmFlushPaint();
    ASSERT_EQ(p.term.ClientCols(), 300);
    EXPECT_GT(p.cells.Count(300, 1, Rgb(clWhite)), 2);
    EXPECT_GT(p.cells.Count(299, 2, Rgb(clWhite)) + p.cells.Count(300, 2, Rgb(clWhite)), 2);
}

TEST(WindowPaint, BlinkRunsPerRow)
{
    Painted p;
    // Blinking text on the last column of a row and the first of the next.
    p.Show("\x1b[1;80H\x1b[5mAB\x1b[0m");
    p.term.SetBlinkTime(250);
    for (int i = 0; i < 6; ++i) // the second flip: blink-off
        p.term.tmBeat();
    const int cell = p.term.CharWidth() * p.term.CharHeight();
    EXPECT_EQ(p.cells.Count(80, 1, Rgb(clBlack)), cell);
    EXPECT_EQ(p.cells.Count(1, 2, Rgb(clBlack)), cell);
    EXPECT_TRUE(p.emu.HasBlinkingText());
}

// The band of each row of the view in the backing image, from the top.
std::vector<QImage> ViewRows(const TIpCustomTerminal& term)
{
    std::vector<QImage> rows;
    for (int r = 0; r < term.ClientRows(); ++r)
        rows.push_back(term.BackingImage().copy(0, r * term.CharHeight(), term.ClientCols() * term.CharWidth(),
                                                term.CharHeight()));
    return rows;
}

std::string Trimmed(std::string s)
{
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

// A view scrolled into the scroll-back keeps its place among the buffer's rows while output
// moves the text through them: each row it shows, after the output was painted as the timer
// paints it, is what a fresh paint of the buffer's row at that place gives.
TEST(WindowPaint, AScrolledBackViewShowsTheBuffersRowsWhileOutputArrives)
{
    // After "seq 1 60": 38..60 and the prompt on the screen, 37 as row 0, 1 as row -36.
    std::string seq = "$ seq 1 60\r\n";
    for (int i = 1; i <= 60; ++i)
        seq += std::to_string(i) + "\r\n";
    seq += "$ ";
    std::string flood;
    for (int i = 1; i <= 30; ++i)
        flood += "o" + std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        int wheelNotches; // one notch scrolls three rows; else the bar's thumb goes to origin
        int32_t origin;
        std::string output;
        const char* top; // the buffer's row at the view's top afterwards
    };
    const Case cases[] = {
        {"a wheel notch up, then a command and its output", 1, -2, "echo x\r\nx\r\n$ ", "37"},
        {"a wheel notch up, typing on the prompt", 1, -2, "echo", "35"},
        {"wholly in the scroll-back", 0, -29, "a\r\nb\r\nc\r\nd\r\ne\r\n$ ", "13"},
        {"one row up, more than a screen of output", 0, 0, flood, "o7"},
        {"output brings text to rows that were blank", 0, -40, "x\r\ny\r\nz\r\n$ ", "$ seq 1 60"},
        {"a scroll region leaves the scroll-back", 0, -2, "\x1b[5;20r\x1b[20;1H\n\n\n\x1b[r", "35"},
        {"erasing the screen pushes it into the scroll-back", 0, -2, "\x1b[2J", "59"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Painted p;
        p.term.SetUseLazyDisplay(true);
        const auto settle = [&] {
            Pump();
            p.term.tmBeat();
            p.term.tmBeat();
            p.term.tmFlushPaint();
        };
        p.term.WriteString(seq);
        settle();
        ASSERT_EQ(Trimmed(p.term.tmGetLine(0)), "37");
        if (c.wheelNotches > 0) {
            QWheelEvent wheel(QPointF(10, 10), p.term.mapToGlobal(QPointF(10, 10)), QPoint(),
                              QPoint(0, 120 * c.wheelNotches), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(&p.term, &wheel);
        } else {
            p.term.tmVScroll(SB_THUMBPOSITION, c.origin - 1);
        }
        settle();
        ASSERT_EQ(p.term.OriginRow(), c.origin);
        p.term.WriteString(c.output);
        settle();
        ASSERT_EQ(p.term.OriginRow(), c.origin) << "the view stays where it was put";
        EXPECT_EQ(Trimmed(p.term.tmGetLine(c.origin)), c.top);
        const std::vector<QImage> shown = ViewRows(p.term);
        for (int32_t row = c.origin; row < c.origin + p.term.ClientRows(); ++row)
            p.term.tmInvalidateRow(row);
        p.term.tmFlushPaint();
        const std::vector<QImage> fresh = ViewRows(p.term);
        ASSERT_EQ(shown.size(), fresh.size());
        for (size_t i = 0; i < shown.size(); ++i) {
            const int32_t row = c.origin + int32_t(i);
            EXPECT_TRUE(shown[i] == fresh[i]) << "view row " << i + 1 << " (buffer row " << row << ", \""
                                              << Trimmed(p.term.tmGetLine(row)) << "\") is stale";
        }
        // Rows of different text look different, so a stale row cannot pass for the right one.
        EXPECT_FALSE(fresh[0] == fresh[1]);
    }
}

} // namespace
